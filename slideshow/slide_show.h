// The document root, a slide show, and its slides.
#pragma once

#include <memory>
#include <vector>

#include "app/audio_file.h"
#include "document/layout.h"
#include "layers/light_2d.h"
#include "params/media_param.h"

class DS_SlideContainer : public DS_IOF_Item {
  DS_STORED_CLASS(u"DS_SlideContainer", 1)

 public:
  DS_SlideContainer();

  MediaParamT<unsigned int> fadeInTime;
  MediaParamT<unsigned int> fadeOutTime;
  MediaParamT<unsigned int> showTime;
  MediaParamT<int> slideOption;
  MediaParamTB<ds_string> name;
  CountedRef<DS_2D_Light> light;
  // Filled by reading; handed over to render objects when the slide is built.
  std::vector<std::unique_ptr<DS_ABObj_Constructor>> constructors;

  // The slide ignores its own version: every version has this layout.
  template <class V>
  void Layout(V& v, uint32_t) {
    v.UInt("fadeInTime", fadeInTime.value);
    v.UInt("fadeOutTime", fadeOutTime.value);
    v.UInt("showTime", showTime.value);
    v.Int("slideOption", slideOption.value);
    v.String("name", name.value);
    v.Item("light", light, LightRegistry());
    v.ItemList("constructors", constructors, ConstructorRegistry());
  }
};

class DS_SlideShow_Light : public DS_IOF_Item {
  DS_STORED_CLASS(u"DS_SlideShow_Light", 1)

 public:
  std::vector<CountedRef<DS_SlideContainer>> slides;
  std::vector<CountedRef<DS_AudioFile>> musicItems;

  template <class V>
  void Layout(V& v, uint32_t) {
    v.ItemList("slides", slides, SlideRegistry());
    v.List("musicItems", musicItems, [&](CountedRef<DS_AudioFile>& item) {
      if (!item) item = CountedRef<DS_AudioFile>(new DS_AudioFile);  // a new element while reading
      v.Object(nullptr, [&] {
        v.Record(DS_AudioFile::kClassName, DS_AudioFile::kVersion,
                 [&](uint32_t version) { item->Layout(v, version); });
      });
    });
  }
};
