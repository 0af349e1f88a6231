// A static picture whose texture strip flickers: each strip step jumps to a random other
// frame (electric discharges and the like).
#pragma once

#include "document/layout.h"
#include "objects/static_object.h"

class DS_DischargeConstructor : public DS_StatObjConstructor {
  DS_STORED_CLASS(u"DS_DischargeConstructor", 1)

 public:
  DS_DischargeConstructor() = default;
  DS_DischargeConstructor(const DS_DischargeConstructor&) = default;

  DS_BaseSpriteProp* Clone() const override { return CloneOf(*this); }
  // A random frame other than `current`; a strip of one frame keeps showing it.
  uint32_t NextFrame(uint32_t current) override;

  template <class V>
  void Layout(V& v, uint32_t) {
    vellumine::BaseLevel<DS_StatObjConstructor>(v, *this);
  }
};
