/*
 * Defines the shared load observer pointer, null until one is set.
 */
#include "document/load_observer.h"

namespace vellumine {

LoadObserver* CurrentLoadObserver = nullptr;

}  // namespace vellumine
