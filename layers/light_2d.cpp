#include "layers/light_2d.h"

#include "document/layout_json.h"

DS_DEFINE_STORED_CLASS(DS_2D_Light)
DS_REGISTER_CLASS(DS_2D_Light, DS_2D_Light, LightRegistry);
