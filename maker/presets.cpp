/*
 * Keeps a fixed table of things that can be added to a slide and turns an entry's id into a JSON
 * object sized for a given picture. MakePreset looks the id up, fills a Builder through chained
 * calls, then checks the numbers against the property model so that integer fields hold whole
 * numbers. The table and the chain of ids in MakePreset belong together: an entry without a branch
 * there, such as "flames" or "plain", comes out with its class alone. Sprite paths and mask ids
 * come from callbacks in the context, so nothing here touches the disk.
 */
#include "maker/presets.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "document/ds_types.h"
#include "maker/properties.h"

namespace vellumine::maker {

using json::Value;

// Built on the first call and kept for the life of the program, so references and pointers into it
// stay valid. Rows without a fifth value keep layer false. The id is the key that MakePreset
// compares, so renaming one means changing its branch as well.
const std::vector<Preset>& Presets() {
  static const std::vector<Preset> presets = {
      {"fish", "Animals and particles", "Fish", "DS_FishConstructor"},
      {"birds", "Animals and particles", "Birds", "DS_BirdConstructor"},
      {"fireflies", "Animals and particles", "Fireflies", "DS_GhostConstructor"},
      {"snow", "Animals and particles", "Snow", "DS_FlowConstructor"},
      {"rain", "Animals and particles", "Rain", "DS_RainConstructor"},
      {"mist", "Animals and particles", "Mist", "DS_FogConstructor"},
      {"sparkles", "Animals and particles", "Sparkles", "DS_SparkleConstructor"},
      {"grass", "Animals and particles", "Grass", "DS_GrassConstructor"},
      {"flower", "Animals and particles", "Flower", "DS_FlowerConstructor"},
      {"lightning", "Animals and particles", "Lightning", "DS_LightingConstructor"},
      {"sparks", "Animals and particles", "Sparks", "DS_DischargeConstructor"},
      {"rays", "Animals and particles", "Sun rays", "DS_GodRayConstructor"},
      {"sailboat", "Animals and particles", "Sailboat", "DS_StatObjConstructor"},
      {"butterflies", "3D", "Butterflies", "DS_ButterflyConstructor"},
      {"clock", "3D", "Clock", "DS_ClockConstructor"},
      {"leaves", "3D", "Falling leaves", "DS_3D_in_2D_array_Constructor"},
      {"water", "Effects", "Water", "DS_WaterFX"},
      {"waves", "Effects", "Waves", "DS_WavesFX"},
      {"light", "Effects", "Light", "DS_LightFX"},
      {"pattern", "Effects", "Pattern (twinkling stars)", "DS_PatternBrushC"},
      {"lace", "Effects", "Pattern (lace)", "DS_PatternBrush"},
      {"mirror", "Effects", "Mirror copy", "DS_BackgroundCopy"},
      {"rings", "Full-screen layers", "Water rings", "DS_WaterRingLight", true},
      {"flames", "Full-screen layers", "Flames", "DS_FlameLight", true},
      {"glassball", "Full-screen layers", "Glass ball", "DS_GlassBallLight", true},
      {"matrix", "Full-screen layers", "Matrix code", "DS_MatrixCodeLight", true},
      {"lake", "Full-screen layers", "Lake", "FakeLake2D", true},
      {"underwater", "Full-screen layers", "Underwater", "FakeUndervater", true},
      {"panzoom", "Full-screen layers", "Pan and zoom", "VL_PanZoomLight", true},
      {"plain", "Full-screen layers", "Plain picture", "DS_2D_Light", true},
  };
  return presets;
}

// Matches the id exactly, case included. The pointer leads into the static table, so the caller
// doesn't own it; null means the id is unknown, which MakePreset turns into an exception.
const Preset* FindPreset(const std::string& id) {
  for (const Preset& preset : Presets())
    if (preset.id == id) return &preset;
  return nullptr;
}

// Keeps each group at its first appearance in the table, so moving the first row of a group can
// move the whole group. Rows of one group need not be adjacent for the name to appear once.
std::vector<std::string> PresetGroups() {
  std::vector<std::string> groups;
  for (const Preset& preset : Presets())
    if (std::find(groups.begin(), groups.end(), preset.group) == groups.end()) groups.push_back(preset.group);
  return groups;
}

// Kept by hand beside MakePreset: a file name given to Sprite there has to be listed here too.
// "leaf.x" and "leaf.png" both serve the one "leaves" preset.
const std::vector<std::string>& PresetFiles() {
  static const std::vector<std::string> files = {
      "koi.png",        "bird-strip.png", "firefly.png",  "snowflake.png", "raindrop.png", "fog.png",
      "sparkle.png",    "grass-blade.png", "flower-pink.png", "lightning.png", "arc-strip.png", "ray.png",
      "sailboat.png",   "leaf.png",       "leaf.x"};
  return files;
}

namespace {

// A preset's fields, written for a 1920 × 1080 picture: "px" values scale with the picture's
// width, "x"/"y" are places across and down.
struct Builder {
  // Held by reference, so the context must outlive the builder. MakePreset's builder is a local,
  // which keeps within that.
  const PresetContext& context;
  Value object = Value::MakeObject();

  // Only the width counts, so a tall picture and a wide one of equal width get the same sizes. A
  // width of 3840 gives 2.0 and 960 gives 0.5; zero or a negative width falls back to 1.0.
  double Scale() const { return context.pictureWidth > 0 ? context.pictureWidth / 1920.0 : 1.0; }
  // Appends without looking for the key, so fields keep the order of the calls and a key added
  // twice would stand twice in the object. Returning the builder is what lets the calls be
  // chained.
  Builder& Add(const std::string& key, Value value) {
    object.object.push_back({key, std::move(value)});
    return *this;
  }
  Builder& Text(const std::string& key, const std::string& text) { return Add(key, Value::MakeString(FromUtf8(text))); }
  Builder& Int(const std::string& key, long long value) { return Add(key, Value::MakeNumber(std::to_string(value))); }
  // NumberValue narrows to single precision and writes the shortest text, so 0.7 is stored as 0.7
  // and not as a long tail of digits.
  Builder& Real(const std::string& key, double value) { return Add(key, NumberValue(value, false)); }
  Builder& Flag(const std::string& key, bool value) { return Add(key, Value::MakeBool(value)); }
  // A size in picture pixels, at least one.
  Builder& Px(const std::string& key, double at1920) {
    // On a picture 640 wide the scale is 1/3, so a 30 pixel firefly becomes 10. On one 20 wide it
    // would be 0.3125, which rounds to 0 and is raised to 1.
    return Int(key, std::max(1LL, std::llround(at1920 * Scale())));
  }
  // The share is a fraction of the real picture width, not of 1920, and becomes a whole pixel:
  // 0.16 of 1920 is 307.2, stored as 307.
  Builder& X(const std::string& key, double share) { return Int(key, std::llround(share * context.pictureWidth)); }
  // Uses the height, which Scale ignores: 0.91 of 1080 is 982.8, stored as 983.
  Builder& Y(const std::string& key, double share) { return Int(key, std::llround(share * context.pictureHeight)); }
  Builder& Sprite(const std::string& key, const std::string& file) {
    // Without a sprite callback the bare file name is written. Calling an empty std::function
    // would throw, hence the test.
    return Text(key, context.sprite ? context.sprite(file) : file);
  }
  // Links to an item inside a module instead of a sprite file. The item number travels in the
  // link's "timeStamp" entry, so that value is not a time here.
  Builder& Module(const std::string& key, int item) {
    Value link = Value::MakeObject();
    link.object.push_back({"name", Value::MakeString(u"common_res.dll")});
    link.object.push_back({"timeStamp", Value::MakeNumber(std::to_string(item))});
    return Add(key, std::move(link));
  }
  // Each call asks for a fresh id, so two effects made from the same preset don't share one.
  // Without a newGuid callback the field is left out altogether.
  Builder& Mask() { return context.newGuid ? Add("maskId", Value::MakeString(context.newGuid())) : *this; }
  // The edges are shares of the picture from 0 to 1, so they fit any size and must not be
  // multiplied by Scale. The order is left, right, top, bottom: 0, 1, 0.88, 1 is a strip along the
  // lower edge.
  Builder& Place(double left, double right, double top, double bottom) {
    return Real("relLeft", left).Real("relRight", right).Real("relTop", top).Real("relBottom", bottom);
  }
};

}  // namespace

// Works in three steps: class and name, the fields of the matching branch, then a pass over the
// finished object that rewrites numbers of integer fields. For "fish" on a picture 1000 wide,
// maxSpeedX is 60 * 1000 / 1920 = 31.25; that stays 31.25 in a float field and becomes 31 in an
// integer one. The pass leaves strings and links alone, and does nothing for a class the property
// model doesn't know.
Value MakePreset(const std::string& id, const PresetContext& context) {
  const Preset* preset = FindPreset(id);
  if (!preset) throw std::invalid_argument("no preset \"" + id + "\"");
  Builder b{context};
  b.Text("class", preset->className);
  // A layer's fields go beside the layer's own class, so only objects are given a name.
  if (!preset->layer) b.Text("name", preset->name);
  // Multiplies speeds so that they grow with the picture: 60 becomes 120 at a width of 3840, the
  // same share of the width as before. Counts, angles, rates and opacities are passed without it,
  // since they don't depend on the pixel size.
  const double s = b.Scale();
  if (id == "fish")
    b.Int("count", 6).Px("spriteSize", 150).Place(0.12, 0.88, 0.15, 0.85).Real("maxSpeedX", 60 * s)
        .Real("maxSpeedY", 25 * s).Int("speed", 40).Real("scaleMin", 0.7).Real("scaleMax", 1.1).Sprite("texture", "koi.png");
  else if (id == "birds")
    b.Int("count", 7).Px("spriteSize", 110).Place(0, 1, 0.08, 0.45).Real("maxSpeedX", 160 * s).Real("maxSpeedY", 40 * s)
        .Real("scaleMin", 0.6).Real("scaleMax", 1).Sprite("texture", "bird-strip.png").Int("stripFrames", 4)
        .Flag("stripAnimated", true).Real("stripFrameRate", 9);
  else if (id == "fireflies")
    b.Int("count", 24).Px("spriteSize", 30).Place(0, 1, 0.55, 0.8).Real("maxSpeedX", 30 * s).Real("maxSpeedY", 12 * s)
        .Real("opacityRate", 0.5).Int("blendMode", 1).Sprite("texture", "firefly.png");
  else if (id == "snow")
    b.Int("count", 400).Px("spriteSize", 14).Int("flowDirection", 270).Real("flowSpeed", 70 * s).Real("spread", 10 * s)
        .Real("phaseRate", 2).Real("scaleMin", 0.4).Real("scaleMax", 1.2).Int("transparency", 15)
        .Sprite("texture", "snowflake.png");
  else if (id == "rain")
    b.Int("count", 900).Px("spriteSize", 48).Int("flowDirection", 260).Real("flowSpeed", 1400 * s)
        .Real("opacityRate", 0.8).Real("opacityMin", 0.2).Real("scaleMin", 0.4).Real("scaleMax", 1)
        .Sprite("texture", "raindrop.png");
  else if (id == "mist")
    b.Int("count", 8).Px("spriteSize", 520).Real("driftSpeedX", 14 * s).Real("driftSpeedY", 2 * s).Real("opacityRate", 0.12)
        .Int("transparency", 55).Place(0, 1, 0.64, 0.8).Sprite("texture", "fog.png");
  else if (id == "sparkles")
    b.Int("count", 40).Px("spriteSize", 26).Real("opacityRate", 1.2).Int("blendMode", 1).Place(0.3, 0.7, 0.6, 0.9)
        .Sprite("texture", "sparkle.png");
  else if (id == "grass")
    b.Int("count", 320).Px("spriteSize", 70).Real("scaleMin", 0.6).Real("scaleMax", 1.2).Real("swayAngle", 6)
        .Place(0, 1, 0.88, 1).Sprite("texture", "grass-blade.png");
  else if (id == "flower")
    b.Px("spriteSize", 170).X("anchorX", 0.16).Y("anchorY", 0.91).Real("swayAngle", 3).Sprite("texture", "flower-pink.png");
  else if (id == "lightning")
    b.Int("count", 2).Px("spriteSize", 560).Place(0, 1, 0.02, 0.5).Sprite("texture", "lightning.png");
  else if (id == "sparks")
    b.Px("spriteSize", 150).X("anchorX", 0.5).Y("anchorY", 0.5).Int("blendMode", 1).Int("stripFrames", 4)
        .Flag("stripAnimated", true).Real("stripFrameRate", 12).Sprite("texture", "arc-strip.png");
  else if (id == "rays")
    b.Int("count", 6).Px("spriteSize", 140).Real("rayAngle", 75).Real("opacityRate", 0.25).Int("transparency", 60)
        .Int("blendMode", 1).Place(0.3, 0.7, 0, 0.6).Sprite("texture", "ray.png");
  else if (id == "sailboat")
    b.Px("spriteSize", 170).X("anchorX", 0.72).Y("anchorY", 0.59).Real("rotation", 3).Sprite("texture", "sailboat.png");
  else if (id == "butterflies")
    // The module's butterfly is about 62 picture pixels across at 100 %.
    b.Int("count", 4).Int("sizePercent", std::max(1LL, std::llround(100 * s))).Module("texture", 6)
        .Place(0.05, 0.45, 0.6, 0.92);
  else if (id == "clock")
    // The module's clock face is 100 picture pixels across at 100 %.
    b.X("anchorX", 0.885).Y("anchorY", 0.176).Int("sizePercent", std::max(1LL, std::llround(200 * s)));
  else if (id == "leaves")
    b.Int("count", 40).Sprite("meshBlob", "leaf.x").Sprite("textureBlob", "leaf.png").Px("leafSize", 40)
        .Int("travelSpeed", std::max(1LL, std::llround(160 * s))).Int("sway", 30).Int("driftRate", 5).Int("travelAngle", 200);
  else if (id == "water")
    b.Mask().Int("flowAngle", 80).Int("shadows", 10).Int("highlight", 6).Int("bumpAmount", 6);
  else if (id == "waves")
    b.Mask().Int("waveAngle", 30).Int("waveAmplitude", 40);
  else if (id == "light")
    b.Mask().Int("intensity", 40).Int("pulseMode", 2);
  else if (id == "pattern")
    b.Mask().Module("pattern", 80);
  else if (id == "lace")
    b.Mask().Module("pattern", 79).Int("angle", 30).Int("patternScale", 150);
  else if (id == "mirror")
    b.Mask().Y("anchorY", 0.44).Int("shiftY", 1).Int("usesFrame", 1);
  else if (id == "rings")
    b.Int("dropRate", 90).Int("dropSize", 80).Int("refraction", 40);
  else if (id == "glassball")
    b.Int("showStand", 1).Int("ballSize", 80).Int("lensPower", 40).Text("gradientTop", "#1E2A4A").Text("gradientBottom", "#05070C");
  else if (id == "matrix")
    b.Int("backgroundMode", 1).Int("glowEnabled", 1).Int("density", 40).Text("glyphColour", "#40FF60")
        .Text("brightColour", "#E8FFF0");
  else if (id == "lake")
    b.Int("horizon", 60);
  else if (id == "underwater")
    b.Int("wobbleAmplitude", 80);
  // A number scaled to the picture is stored as its field stores it: whole for an integer field.
  if (const ClassInfo* info = PropertyModel::Scene().Find(preset->className))
    for (auto& [key, value] : b.object.object)
      if (const FieldInfo* field = info->Find(key);
          field && field->kind == FieldKind::Integer && value.kind == Value::Kind::Number)
        value = NumberValue(std::strtod(value.number.c_str(), nullptr), true);
  // The object is a member of b and not a local variable itself, so a plain return would copy it;
  // the move hands its fields over.
  return std::move(b.object);
}

}  // namespace vellumine::maker
