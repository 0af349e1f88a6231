#include "document/item.h"

// Function-local statics: registrations made during static initialisation never find a
// registry missing, whatever the order of the translation units.
ClassRegistry<DS_SlideContainer>& SlideRegistry() {
  static ClassRegistry<DS_SlideContainer> registry;
  return registry;
}

ClassRegistry<DS_2D_Light>& LightRegistry() {
  static ClassRegistry<DS_2D_Light> registry;
  return registry;
}

ClassRegistry<DS_ABObj_Constructor>& ConstructorRegistry() {
  static ClassRegistry<DS_ABObj_Constructor> registry;
  return registry;
}
