#include "slideshow/slide_show.h"

#include "document/layout_json.h"

DS_SlideContainer::DS_SlideContainer() {
  fadeInTime = 1;
  fadeOutTime = 1;
  showTime = 10;
  slideOption = 0;
}

DS_DEFINE_STORED_CLASS(DS_SlideContainer)
DS_DEFINE_STORED_CLASS(DS_SlideShow_Light)
DS_REGISTER_CLASS(DS_SlideContainer, DS_SlideContainer, SlideRegistry);
