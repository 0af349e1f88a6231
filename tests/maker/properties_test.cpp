// The property editor's fields as the schema describes them, and the presets that "Add" offers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "authoring/scene_json.h"
#include "document/ds_types.h"
#include "maker/presets.h"
#include "maker/properties.h"

namespace fs = std::filesystem;
using namespace vellumine;
using namespace vellumine::maker;

// Each row is looked up in the one shared model, first by class name and then by key. The two
// ASSERT checks end the test before a null pointer would be read, and the trace names the failing
// row.
TEST(MakerProperties, FieldsComeWithKindUnitRangeAndDefault) {
  const PropertyModel& model = PropertyModel::Scene();
  struct Row {
    const char* cls;
    const char* key;
    FieldKind kind;
    const char* unit;
    // An empty optional means no limit. It equals only another empty optional, so a limit the
    // model adds by mistake fails too.
    std::optional<double> minimum, maximum;
    const char* defaultText;  // json::Write of the default, "" for none
  };
  // The expected default is JSON text, so a string carries its own quotes. NaN appears as a string
  // because JSON has no number for it.
  const Row rows[] = {
      {"VL_Slide", "showTime", FieldKind::Integer, "seconds", 0, 4294967295.0, "10"},
      {"VL_Slide", "transition", FieldKind::Choice, "", {}, {}, "\"fade\""},
      {"VL_Slide", "fit", FieldKind::Choice, "", {}, {}, "\"setting\""},
      {"VL_PanZoomLight", "zoomFrom", FieldKind::Number, "percent", 100, 1000, "100"},
      {"VL_PanZoomLight", "panToX", FieldKind::Number, "picture pixels", {}, {}, "\"NaN\""},
      {"VL_PanZoomLight", "easing", FieldKind::Choice, "", {}, {}, "\"smooth\""},
      {"DS_FishConstructor", "count", FieldKind::Integer, "sprites", 0, 16384, "1"},
      {"DS_FishConstructor", "colour", FieldKind::Colour, "", {}, {}, "\"#FFFFFF\""},
      {"DS_FishConstructor", "texture", FieldKind::Picture, "", {}, {}, ""},
      {"DS_FishConstructor", "stripAnimated", FieldKind::Bool, "", {}, {}, "false"},
      {"DS_FishConstructor", "name", FieldKind::Text, "", {}, {}, "\"\""},
      {"DS_3D_in_2D_array_Constructor", "meshBlob", FieldKind::File, "", {}, {}, ""},
      {"music", "file", FieldKind::File, "", {}, {}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.cls) + "." + row.key);
    const ClassInfo* info = model.Find(row.cls);
    ASSERT_NE(info, nullptr);
    const FieldInfo* field = info->Find(row.key);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->kind, row.kind);
    EXPECT_EQ(field->unit, row.unit);
    EXPECT_EQ(field->minimum, row.minimum);
    EXPECT_EQ(field->maximum, row.maximum);
    // The "name" row expects two quote marks and a line end, an empty string as default; the
    // "texture" row expects nothing at all, no default. Adding the line end to both would make the
    // second case fail.
    const std::string expected = *row.defaultText ? std::string(row.defaultText) + "\n" : "";  // Write ends a line
    EXPECT_EQ(field->defaultValue.kind == json::Value::Kind::Null ? "" : json::Write(field->defaultValue), expected);
    EXPECT_FALSE(field->description.empty());
    EXPECT_FALSE(field->advanced);
  }
  EXPECT_EQ(model.Find("VL_Slide")->Find("fit")->choices, (std::vector<std::string>{"setting", "fit", "stretch", "fill"}));
  // "class" says which class an object is, so the model does not list it as a field to edit.
  EXPECT_EQ(model.Find("DS_FishConstructor")->Find("class"), nullptr);
  // What the player works out or only keeps is not offered at first.
  EXPECT_TRUE(model.Find("DS_FishConstructor")->Find("left")->advanced);
  EXPECT_TRUE(model.Find("DS_FishConstructor")->Find("reservedFlag")->advanced);
  // The set is asked by key alone, without a class.
  EXPECT_TRUE(model.FileKeys().contains("textureBlob"));
  EXPECT_FALSE(model.FileKeys().contains("name"));
}

TEST(MakerProperties, DefaultsAreRecognisedInEveryNotation) {
  const FieldInfo& count = *PropertyModel::Scene().Find("DS_FishConstructor")->Find("count");
  const FieldInfo& colour = *PropertyModel::Scene().Find("DS_FishConstructor")->Find("colour");
  const FieldInfo& pan = *PropertyModel::Scene().Find("VL_PanZoomLight")->Find("panToX");
  const FieldInfo& texture = *PropertyModel::Scene().Find("DS_FishConstructor")->Find("texture");
  // Numbers are held as text, so "1" and "1.0" differ as stored and match only when compared by
  // value.
  const json::Value one = json::Value::MakeNumber("1"), oneDotZero = json::Value::MakeNumber("1.0"),
                    two = json::Value::MakeNumber("2"), white = json::Value::MakeString(u"#ffffff"),
                    red = json::Value::MakeString(u"#FF0000"), nan = json::Value::MakeString(u"NaN"),
                    text = json::Value::MakeString(u"1"), koi = json::Value::MakeString(u"koi.png");
  // A null pointer stands for a key the object does not have, which counts as being at the
  // default.
  EXPECT_TRUE(IsDefault(count, nullptr));
  EXPECT_TRUE(IsDefault(count, &one));
  EXPECT_TRUE(IsDefault(count, &oneDotZero));
  EXPECT_FALSE(IsDefault(count, &two));
  // The string "1" is not the number 1, even though both read the same.
  EXPECT_FALSE(IsDefault(count, &text));
  // The default is "#FFFFFF", so hex digits must match in either case.
  EXPECT_TRUE(IsDefault(colour, &white));
  EXPECT_FALSE(IsDefault(colour, &red));
  EXPECT_TRUE(IsDefault(pan, &nan));
  EXPECT_FALSE(IsDefault(pan, &one));
  EXPECT_FALSE(IsDefault(texture, &koi));  // a field without a default is never at it
}

TEST(MakerProperties, NumbersKeepTheirStoredPrecision) {
  EXPECT_EQ(NumberValue(0.1, false).number, "0.1");  // the float nearest 0.1 reads back from "0.1"
  // With true the value becomes a whole number, and the half goes up to 3, not to the even 2.
  EXPECT_EQ(NumberValue(2.5, true).number, "3");
  EXPECT_EQ(NumberValue(-7, true).number, "-7");
  // NaN and negative zero come back as strings, in text instead of number.
  EXPECT_EQ(NumberValue(std::nan(""), false).text, u"NaN");
  EXPECT_EQ(NumberValue(-0.0, false).text, u"-0");
  EXPECT_TRUE(std::isnan(*NumberOf(json::Value::MakeString(u"NaN:0x7FA00000"))));
  EXPECT_EQ(*NumberOf(json::Value::MakeNumber("1e3")), 1000);
  // Text that is no number gives an empty optional, not zero.
  EXPECT_FALSE(NumberOf(json::Value::MakeString(u"ten")));
}

TEST(MakerPresets, EveryPresetNamesFieldsOfItsClass) {
  const auto groups = PresetGroups();
  EXPECT_EQ(groups, (std::vector<std::string>{"Animals and particles", "3D", "Effects", "Full-screen layers"}));
  PresetContext context;
  // A fixed id will do, because only the keys of the made object are checked here, not its values.
  context.newGuid = [] { return std::u16string(u"{5A3E1C20-7B44-4C1D-9E2F-1A2B3C4D5E60}"); };
  for (const Preset& preset : Presets()) {
    SCOPED_TRACE(preset.id);
    const json::Value made = MakePreset(preset.id, context);
    const ClassInfo* info = PropertyModel::Scene().Find(preset.className);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(ToUtf8(made.Find("class")->text), preset.className);
    // The model has no "class" field, so that key is left out of the lookup; it was compared
    // above.
    for (const auto& [key, value] : made.object)
      if (key != "class") {
        EXPECT_NE(info->Find(key), nullptr) << key;
      }
  }
  EXPECT_ANY_THROW(MakePreset("unicorn", context));
}

TEST(MakerPresets, SizesAndPlacesFollowThePicture) {
  // 960 is half of 1920, so sizes and speeds in pixels halve: 150 becomes 75.
  PresetContext small{960, 540, nullptr, nullptr};
  const json::Value fish = MakePreset("fish", small);
  EXPECT_EQ(fish.Find("spriteSize")->number, "75");   // 150 at 1920 across
  EXPECT_EQ(fish.Find("maxSpeedX")->number, "30");    // 60 pixels a second at 1920
  EXPECT_EQ(fish.Find("relLeft")->number, "0.12");    // a share stays a share
  const json::Value clock = MakePreset("clock", PresetContext{1000, 500, nullptr, nullptr});
  EXPECT_EQ(clock.Find("anchorX")->number, "885");
  EXPECT_EQ(clock.Find("anchorY")->number, "88");
  // 200 * 1000 / 1920 is 104.17, kept as the whole number 104.
  EXPECT_EQ(clock.Find("sizePercent")->number, "104");  // 200 % of 100 pixels at 1920: 104 at 1000
  // At 64 across the scale is 1/30, small enough to bring a size down to the lower limit of 1.
  const json::Value snow = MakePreset("snow", PresetContext{64, 48, nullptr, nullptr});
  EXPECT_EQ(snow.Find("spriteSize")->number, "1");  // never of no size
}

TEST(MakerPresets, EveryPresetBuildsOnAPhoto) {
  const fs::path demo = fs::path(VELLUMINE_BINARY_DIR) / "demo";
  // The process id keeps test runs at the same time out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("maker-presets-" + std::to_string(getpid()));
  fs::create_directories(folder);
  PresetContext context;
  // Meshes are looked up first; any other name is taken as a sprite, whether or not it exists.
  context.sprite = [&](const std::string& file) {
    const fs::path mesh = demo / "meshes" / file;
    return (fs::exists(mesh) ? mesh : demo / "sprites" / file).string();
  };
  int guid = 0;
  // The counter runs on through both sizes, so no id repeats. Starting at 10 gives two digits,
  // which fill the last group to twelve; this holds for 90 ids, up to 99.
  context.newGuid = [&] { return FromUtf8("{5A3E1C20-7B44-4C1D-9E2F-1A2B3C4D5E" + std::to_string(10 + guid++) + "}"); };
  // At the size the presets are written for, and at one that scales every size by a fraction.
  for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{1000, 750}})
  for (const Preset& preset : Presets()) {
    SCOPED_TRACE(preset.id + " at " + std::to_string(width));
    context.pictureWidth = width;
    context.pictureHeight = height;
    json::Value object = MakePreset(preset.id, context);
    json::Value slide = json::Parse(R"({"name": "Koi"})");
    json::Value layer = json::Value::MakeObject();
    // A layer preset is itself the slide's "light" object and gains the picture below. Any other
    // preset goes into "constructors", beside a light that holds only the picture.
    if (preset.layer) layer = object;
    layer.object.push_back({"picture", json::Value::MakeString(FromUtf8((demo / "pictures" / "koi-pond.jpg").string()))});
    slide.object.push_back({"light", layer});
    if (!preset.layer) {
      json::Value list = json::Value::MakeArray();
      list.array.push_back(object);
      slide.object.push_back({"constructors", list});
    }
    json::Value scene = json::Value::MakeObject();
    json::Value slides = json::Value::MakeArray();
    slides.array.push_back(slide);
    scene.object.push_back({"slides", slides});
    const fs::path file = folder / "scene.json";
    // The unnamed stream is destroyed at the end of this statement, which writes out and closes
    // the file before it is loaded.
    std::ofstream(file) << json::Write(scene);
    // The list is new for each preset, so a warning is reported under the preset that caused it.
    std::vector<std::string> warnings;
    EXPECT_NO_THROW(authoring::LoadSceneFile(file, &warnings));
    EXPECT_TRUE(warnings.empty()) << (warnings.empty() ? "" : warnings[0]);
  }
  fs::remove_all(folder);
  // The sprite callback returns a path even for a missing file, so each listed name is also looked
  // for directly in both folders.
  for (const std::string& file : PresetFiles()) {
    const bool found = fs::exists(demo / "sprites" / file) || fs::exists(demo / "meshes" / file);
    EXPECT_TRUE(found) << file;
  }
}
