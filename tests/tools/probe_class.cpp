// A constructor class registered only in this test program: it stores one value of every
// kind the layout visitors know (a colour, a point, a mesh and an effect link, a list of
// floats, a notifying parameter), so the scene format is checked on each of them.
#include "document/layout_json.h"
#include "params/media_param.h"

namespace {

class ProbeConstructor : public DS_ABObj_Constructor {
  DS_STORED_CLASS(u"ProbeConstructor", 2)

 public:
  MediaParamT<int> count{3};
  uint32_t size = 7;
  float speed = 1.5f;
  bool visible = true;
  char letter = 'q';
  int64_t stamp = -5;
  POINT where{1, 2};
  uint32_t tint = 0x00FF8040;
  DS_MeshFile mesh{u"common_res.dll", 70};
  DS_HLSLEffectFile effect;
  std::vector<float> weights;

  template <class V>
  void Layout(V& v, uint32_t) {
    BaseLevel<DS_ABObj_Constructor>(v, *this);
    v.Notifying(&V::Int, "count", count);
    v.ULong("size", size);
    v.Float("speed", speed);
    v.Bool("visible", visible);
    v.Char("letter", letter);
    v.Int64("stamp", stamp);
    v.Point("where", where);
    v.Colour("tint", tint, vellumine::ColourOrder::Xbgr);
    v.Link("mesh", mesh);
    v.Link("effect", effect);
    v.List("weights", weights, [&](float& weight) { v.Float(nullptr, weight); });
  }

  DS_ABObj* CreateRenderObject() override { return nullptr; }
};

DS_DEFINE_STORED_CLASS(ProbeConstructor)
DS_REGISTER_CLASS(ProbeConstructor);

}  // namespace
