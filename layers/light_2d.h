// The slide's picture layer.
#pragma once

#include "document/file_link.h"
#include "document/layout.h"

class DS_2D_Light : public DS_IOF_Item {
  DS_STORED_CLASS(u"DS_2D_Light", 2)

 public:
  // The default picture lives in the shared resource module.
  DS_ImageFileLink picture{u"common_res.dll", 5};

  // Version 1 layers carry no picture link and keep the default.
  template <class V>
  void Layout(V& v, uint32_t version) {
    if (version > 1) v.Link("picture", picture);
  }
};
