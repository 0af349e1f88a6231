#include "objects/discharge.h"

#include "document/layout_json.h"

DS_DEFINE_STORED_CLASS(DS_DischargeConstructor)
DS_REGISTER_CLASS(DS_DischargeConstructor);

uint32_t DS_DischargeConstructor::NextFrame(uint32_t current) {
  const uint32_t frames = StripFrameCount();
  // No other frame to jump to; drawing nothing here keeps the loop below from running forever.
  if (frames < 2) return 0;
  // Ends: the draws run through every value 0..32767 within the generator's period.
  for (;;) {
    const uint32_t frame = uint32_t(vellumine::Rand()) % frames;
    if (frame != current) return frame;
  }
}
