// For every stored class (each registry's classes and the document's fixed classes): a scene
// that gives each field a value other than the class's default builds to the document that
// holds those values, dumps to a scene that shows each value under its field's name, and
// builds again to the same bytes.
//
// The values are found through the JSON form alone, so a class added later is covered
// without a line here: its full JSON (every field) is taken, each empty list and empty item
// slot is filled with the first element the class accepts, each stored file gets bytes, and
// then every plain value is changed.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "authoring/schema.h"
#include "slideshow/document_load.h"
#include "tests/document/fixtures.h"
#include "tests/tools/tool_fixture.h"
#include "tools/pack.h"

namespace fs = std::filesystem;
using namespace vellumine;

namespace {

using fixtures::MemoryFiles;

// Embedded files written into a folder, for the scene that vellumine-pack builds.
struct FolderFiles : BlobSink {
  explicit FolderFiles(fs::path folder) : folder(std::move(folder)) {}
  // Files are numbered and the stored name is ignored, so equal or empty names cannot collide. The
  // returned path is relative to folder, where scene.json has to lie for it to resolve.
  std::string Save(const ds_string&, const std::vector<uint8_t>& data) override {
    std::string path = "files/" + std::to_string(count++) + ".bin";
    test::WriteAll(folder / path, data);
    return path;
  }
  fs::path folder;
  int count = 0;
};

// One class under test. make gives a fresh default instance; place takes ownership of an instance
// and puts it where a document keeps that class. place expects root and manager to be set already,
// since it reaches through them or replaces them.
struct Subject {
  std::function<std::unique_ptr<DS_IOF_Item>()> make;
  std::function<void(SceneDocument&, std::unique_ptr<DS_IOF_Item>)> place;
};

// Turns each factory of a registry into a Subject under its class name. The place callback
// receives a raw pointer and must take ownership of it. The cast down to Base holds only for items
// that came from the same Subject's make.
template <class Base>
void AddRegistry(std::map<std::string, Subject>& subjects, ClassRegistry<Base>& registry,
                 std::function<void(SceneDocument&, Base*)> place) {
  for (const auto& [name, factory] : registry) {
    // The lambda keeps a copy of the factory pointer, as the loop's binding is gone after each
    // pass.
    auto* f = factory;
    subjects[ToUtf8(name)] = {[f] { return std::unique_ptr<DS_IOF_Item>(f->CreateDefault()); },
                              [place](SceneDocument& d, std::unique_ptr<DS_IOF_Item> item) {
                                place(d, static_cast<Base*>(item.release()));
                              }};
  }
}

// The caller owns the returned slide until it hands it to a document's slide list. The plain layer
// gives constructors and lights a complete slide to sit in.
DS_SlideContainer* SlideWithLayer() {
  auto* slide = new DS_SlideContainer;
  slide->light = CountedRef<DS_2D_Light>(new DS_2D_Light);
  return slide;
}

const std::map<std::string, Subject>& Subjects() {
  // Built on the first call and kept until the program ends, so references to its entries, such as
  // the one a Prober holds, stay valid.
  static const std::map<std::string, Subject> subjects = [] {
    std::map<std::string, Subject> s;
    AddRegistry<DS_SlideContainer>(s, SlideRegistry(), [](SceneDocument& d, DS_SlideContainer* slide) {
      d.root->slides.emplace_back(slide);
    });
    AddRegistry<DS_2D_Light>(s, LightRegistry(), [](SceneDocument& d, DS_2D_Light* light) {
      auto* slide = SlideWithLayer();
      // Replaces the plain layer that SlideWithLayer put there.
      slide->light = CountedRef<DS_2D_Light>(light);
      d.root->slides.emplace_back(slide);
    });
    AddRegistry<DS_ABObj_Constructor>(s, ConstructorRegistry(), [](SceneDocument& d, DS_ABObj_Constructor* c) {
      auto* slide = SlideWithLayer();
      slide->constructors.emplace_back(c);
      d.root->slides.emplace_back(slide);
    });
    // The document's fixed classes are in none of the registries above, so they are added by hand.
    // The slide show and the resource manager take the place of the empty root or manager that the
    // test set up; an audio file joins the root's music list.
    s["DS_SlideShow_Light"] = {[] { return std::make_unique<DS_SlideShow_Light>(); },
                               [](SceneDocument& d, std::unique_ptr<DS_IOF_Item> item) {
                                 d.root.reset(static_cast<DS_SlideShow_Light*>(item.release()));
                               }};
    s["DS_AudioFile"] = {[] { return std::make_unique<DS_AudioFile>(); },
                         [](SceneDocument& d, std::unique_ptr<DS_IOF_Item> item) {
                           d.root->musicItems.emplace_back(static_cast<DS_AudioFile*>(item.release()));
                         }};
    s["DS_DocResManager"] = {[] { return std::make_unique<DS_DocResManager>(); },
                             [](SceneDocument& d, std::unique_ptr<DS_IOF_Item> item) {
                               d.manager.reset(static_cast<DS_DocResManager*>(item.release()));
                             }};
    return s;
  }();
  return subjects;
}

std::vector<std::string> SubjectNames() {
  std::vector<std::string> names;
  for (const auto& [name, subject] : Subjects()) names.push_back(name);
  return names;
}

// ---- Probing a class through its JSON form ----

class Prober {
 public:
  explicit Prober(const Subject& subject) : subject_(subject) {}

  // Writes defaults too, so that Fill and Change get to see fields the class would otherwise leave
  // out. Stored bytes go to files_, where Read finds them again.
  json::Value Full(DS_IOF_Item& item) {
    JsonOut out(&files_, JsonFields::All);
    item.WriteJson(out);
    return out.Root();
  }

  // Takes a copy, because it strips the outer "class" member: make has already chosen the class.
  // The "class" members of nested items stay, since they select what gets created there.
  std::unique_ptr<DS_IOF_Item> Read(json::Value object) {
    auto& members = object.object;
    members.erase(std::remove_if(members.begin(), members.end(), [](const auto& m) { return m.first == "class"; }),
                  members.end());
    auto item = subject_.make();
    JsonIn in(object, "probe.json", &files_);
    item->ReadJson(in);
    // Has to follow ReadJson, as only then is it settled which members were read.
    in.CheckAllUsed();
    return item;
  }

  // A trial read: the item is thrown away and an exception counts as a refusal. The object itself
  // stays as it was, since Read works on a copy.
  bool Accepts(const json::Value& object) {
    try {
      Read(object);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  // Fills empty lists and item slots, and gives every stored file bytes, until nothing is
  // left to fill; then the full JSON of the result.
  json::Value Filled() {
    json::Value object = Full(*subject_.make());
    // A newly filled item shows its own empty lists and slots only after it has been read and
    // written out in full, so each round opens one level more. The limit of six ends the loop for
    // structures that keep opening new slots.
    for (int round = 0; round < 6; ++round) {
      bool changed = false;
      Fill(object, object, changed);
      // Done before the break, so the result is what the class itself writes, even after the last
      // round.
      object = Full(*Read(object));
      if (!changed) break;
    }
    return object;
  }

  // Every plain value gets another value; each change is noted as the text that should show.
  void Change(json::Value& value, const std::string& key, std::vector<std::string>& shown) {
    switch (value.kind) {
      case json::Value::Kind::Object:
        // "file" names where the bytes are; they are new bytes already.
        for (auto& [k, v] : value.object)
          if (k != "class" && !(k == "file" && v.kind == json::Value::Kind::String)) Change(v, k, shown);
        return;
      case json::Value::Kind::Array: {
        // A list of plain values is noted as one text; in a list of objects or lists, the inner
        // calls note the parts. A list still empty here is noted as [], which a dump leaves out
        // when that is the default, so a new kind of list element needs a fitting entry in
        // Candidates.
        bool plain = true;
        for (auto& e : value.array) {
          if (e.kind == json::Value::Kind::Object || e.kind == json::Value::Kind::Array) {
            Change(e, key, shown);
            plain = false;
          } else {
            ChangePlain(e);
          }
        }
        if (plain && !key.empty()) shown.push_back("\"" + key + "\": " + Text(value));
        return;
      }
      // A slot that no candidate fitted holds nothing to change or to look for.
      case json::Value::Kind::Null: return;
      default:
        // A choice's other value is a number past its names, which keeps its bits.
        if (value.kind == json::Value::Kind::String && ChoiceKeys().count(key))
          value = json::Value::MakeNumber(std::to_string(11 + counter_++));
        else
          ChangePlain(value);
        if (!key.empty()) shown.push_back("\"" + key + "\": " + Text(value));
    }
  }

  MemoryFiles& Files() { return files_; }

 private:
  // The fields that take one of a few names, as the schema describes them.
  static const std::set<std::string>& ChoiceKeys() {
    // Keys are collected across all definitions and matched by name alone, so a text field that
    // shares its name with a choice would get a number as well.
    static const std::set<std::string> keys = [] {
      std::set<std::string> found;
      // Held in a variable because the loops below walk pointers into it.
      const json::Value schema = authoring::SceneSchema();
      // A choice shows in the schema as an anyOf whose first alternative has an enum. The "$defs"
      // member must exist, as its pointer is used unchecked.
      for (const auto& [name, definition] : schema.Find("$defs")->object)
        if (const json::Value* properties = definition.Find("properties"))
          for (const auto& [key, field] : properties->object)
            if (const json::Value* either = field.Find("anyOf"))
              if (!either->array.empty() && either->array.front().Find("enum")) found.insert(key);
      return found;
    }();
    return keys;
  }

  // Cuts off the last character of what json::Write returns, so that the text can be found in the
  // middle of a dump.
  static std::string Text(const json::Value& value) {
    std::string text = json::Write(value);
    return text.substr(0, text.size() - 1);
  }

  // Values start at 11 and grow with counter_, so that neighbouring fields get different numbers
  // and a swap of two fields would show.
  void ChangePlain(json::Value& value) {
    int n = 11 + counter_++;
    switch (value.kind) {
      case json::Value::Kind::Bool: value.boolean = !value.boolean; break;
      case json::Value::Kind::Number:
        // A field that already holds n would stay unchanged, so the next number is used: with
        // counter_ at 4 and a value of 15, n is 15 at first and then 16.
        if (value.number == std::to_string(n)) n = 11 + counter_++;
        value.number = std::to_string(n);
        break;
      case json::Value::Kind::String: {
        std::string text = ToUtf8(value.text);
        // These texts stand for floats that are written as strings, so a number replaces them;
        // words added to them would not read back as a float.
        if (text == "NaN" || text == "-0" || text == "Infinity" || text == "-Infinity") {
          value = json::Value::MakeNumber(std::to_string(n));
        } else if (text.size() == 7 && text[0] == '#') {
          // Room for seven characters and the terminating zero. The masks keep each part to two
          // digits: n = 20 gives 0x14 and 140 = 0x8C, so "#0A148C".
          char colour[8];
          std::snprintf(colour, sizeof colour, "#0A%02X%02X", n & 0xFF, (n * 7) & 0xFF);
          value.text = FromUtf8(colour);
        } else {
          // Text is added at the end, so the result differs from the old value whatever that was;
          // an empty text becomes, for example, "value 12".
          value.text += u"value " + FromUtf8(std::to_string(n));
        }
        break;
      }
      default: break;
    }
  }

  // Order matters, as Fill keeps the first candidate that is accepted. Named classes come first,
  // then an object without a class for lists of one fixed type, then a number and a text for lists
  // of plain values.
  std::vector<json::Value> Candidates() {
    std::vector<json::Value> candidates;
    auto addRegistry = [&](auto& registry) {
      for (const auto& [name, factory] : registry) {
        json::Value item = json::Value::MakeObject();
        item.object.push_back({"class", json::Value::MakeString(name)});
        candidates.push_back(item);
      }
    };
    addRegistry(SlideRegistry());
    addRegistry(LightRegistry());
    addRegistry(ConstructorRegistry());
    candidates.push_back(json::Value::MakeObject());
    candidates.push_back(json::Value::MakeNumber("0"));
    candidates.push_back(json::Value::MakeString(u""));
    return candidates;
  }

  // value is a part of root and is changed in place; after each attempt the whole root is read, so
  // a candidate is judged in its real position. Refused attempts are undone. What was just filled
  // is left for the next round to look into.
  void Fill(json::Value& root, json::Value& value, bool& changed) {
    if (value.kind == json::Value::Kind::Array) {
      if (value.array.empty()) {
        for (const json::Value& candidate : Candidates()) {
          value.array = {candidate};
          if (Accepts(root)) {
            changed = true;
            return;
          }
        }
        value.array.clear();
        return;
      }
      for (auto& e : value.array) Fill(root, e, changed);
    } else if (value.kind == json::Value::Kind::Object) {
      if (!value.Find("class") && !value.Find("file")) {
        // The counter in the last byte gives neighbouring files different contents, so that
        // mixed-up files would change the document.
        std::vector<uint8_t> bytes = {1, 2, 3, uint8_t(counter_++)};
        // Added before the loop over the members below, because growing the list during that loop
        // would invalidate its iterators.
        value.object.push_back({"file", json::Value::MakeString(FromUtf8(files_.Save(u"", bytes)))});
        if (Accepts(root)) {
          changed = true;
        } else {
          value.object.pop_back();
        }
      }
      for (auto& [key, member] : value.object) {
        if (member.kind == json::Value::Kind::Null) {
          for (const json::Value& candidate : Candidates()) {
            member = candidate;
            if (Accepts(root)) break;
            // Back to null after a refusal, so that a slot no candidate fits ends up as it was.
            member = json::Value();
          }
          changed = changed || member.kind != json::Value::Kind::Null;
        } else {
          Fill(root, member, changed);
        }
      }
    }
  }

  const Subject& subject_;
  MemoryFiles files_;
  int counter_ = 0;
};

class EveryClass : public test::ToolTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(EveryClass, ChangedValuesSurviveBuildDumpAndBuild) {
  const Subject& subject = Subjects().at(GetParam());
  Prober prober(subject);
  json::Value changed = prober.Filled();
  std::vector<std::string> shown;
  prober.Change(changed, "", shown);
  // Without a single noted value the search in the dump would pass without checking anything.
  ASSERT_FALSE(shown.empty()) << "the class shows no field to change";
  std::unique_ptr<DS_IOF_Item> item = prober.Read(changed);

  SceneDocument document;
  // Needed before place, which adds to the root or swaps one of the two for the item under test.
  document.root = std::make_unique<DS_SlideShow_Light>();
  document.manager = std::make_unique<DS_DocResManager>();
  subject.place(document, std::move(item));
  // Written straight from the objects, without the scene's JSON, so it is an independent reference
  // for both builds.
  std::vector<uint8_t> expected = WriteSceneDocument(document);

  FolderFiles sink(dir_ / "scene");
  test::WriteText(dir_ / "scene/scene.json", authoring::SceneToJson(document, &sink));
  // Called in this process and not through the vellumine-pack program, because classes registered
  // only in the test program, such as ProbeConstructor, are unknown to that program.
  ASSERT_EQ(pack::Build(dir_ / "scene/scene.json", dir_ / "one.vsd", false), 0);
  EXPECT_EQ(test::ReadAll(dir_ / "one.vsd"), expected) << "the scene lost or changed a value";

  ASSERT_EQ(pack::Dump(dir_ / "one.vsd", dir_ / "dump"), 0);
  std::string dumped = test::ReadText(dir_ / "dump/scene.json");
  // The dump omits defaults, so a changed value that is missing here was either lost or taken for
  // a default.
  for (const std::string& value : shown) EXPECT_NE(dumped.find(value), std::string::npos) << value << "\nin:\n" << dumped;

  ASSERT_EQ(pack::Build(dir_ / "dump/scene.json", dir_ / "two.vsd", false), 0);
  // The second build sees only the dumped folder, so the dump must hold everything the document
  // needs, stored files included.
  EXPECT_EQ(test::ReadAll(dir_ / "two.vsd"), expected);
}

// GoogleTest asks for the names when it is initialized in main, after static initialization, so
// classes registered by static objects are included. It accepts only letters, digits and
// underscores in these test names, so a class name must keep to them.
INSTANTIATE_TEST_SUITE_P(Classes, EveryClass, ::testing::ValuesIn(SubjectNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// A dump leaves out what a new instance already holds, and --all keeps it.
TEST(SceneFormat, DumpOmitsDefaultsUnlessAskedForAll) {
  SceneDocument document;
  document.root = std::make_unique<DS_SlideShow_Light>();
  document.manager = std::make_unique<DS_DocResManager>();
  auto* slide = SlideWithLayer();
  // The one value that differs from a new slide, so it is the one that must survive in the short
  // form.
  slide->showTime = 25;
  document.root->slides.emplace_back(slide);
  std::string changed = authoring::SceneToJson(document, nullptr);
  EXPECT_NE(changed.find("\"showTime\": 25"), std::string::npos) << changed;
  // These are searched as bare words, without quotes, so they must not occur anywhere in the text,
  // not even inside another key.
  for (const char* omitted : {"fadeInTime", "slideOption", "picture", "constructors", "musicItems", "resources"})
    EXPECT_EQ(changed.find(omitted), std::string::npos) << omitted << " in\n" << changed;

  std::string all = authoring::SceneToJson(document, nullptr, JsonFields::All);
  for (const char* kept : {"\"fadeInTime\": 1", "\"slideOption\": 0", "\"picture\": {\"name\": \"common_res.dll\", \"timeStamp\": 5}",
                           "\"constructors\": []", "\"musicItems\": []", "\"storedGuidTextures\": []"})
    EXPECT_NE(all.find(kept), std::string::npos) << kept << " in\n" << all;
  // Both read back to the same document.
  SceneDocument fromChanged = authoring::SceneFromJson(changed, "a.json", nullptr);
  SceneDocument fromAll = authoring::SceneFromJson(all, "b.json", nullptr);
  // Equal bytes show that reading the short form restored each omitted value.
  EXPECT_EQ(WriteSceneDocument(fromChanged), WriteSceneDocument(document));
  EXPECT_EQ(WriteSceneDocument(fromAll), WriteSceneDocument(document));
}

TEST(SceneFormat, ColoursShowAsRgbInTheirByteOrderUnlessBitsWouldBeLost) {
  struct Case {
    uint32_t value;
    ColourOrder order;
    const char* text;
  };
  const Case cases[] = {
      {0x00FF8040, ColourOrder::Xrgb, "#FF8040"},
      {0x00FF8040, ColourOrder::Xbgr, "#4080FF"},
      {0x00000000, ColourOrder::Xrgb, "#000000"},
      {0xFF102030, ColourOrder::Xrgb, "4279246896"},  // an alpha byte that #RRGGBB cannot hold
  };
  // Xrgb keeps red in the third byte and Xbgr in the lowest, so 0x00FF8040 as Xbgr has red 40,
  // green 80 and blue FF. A top byte other than zero does not fit #RRGGBB, so 0xFF102030 becomes
  // the plain number 4279246896.
  for (const Case& c : cases) {
    json::Value v = ColourToJson(c.value, c.order);
    std::string text = v.kind == json::Value::Kind::String ? ToUtf8(v.text) : v.number;
    EXPECT_EQ(text, c.text);
    uint32_t back = 0;
    EXPECT_TRUE(ColourFromJson(v, c.order, back));
    // The full 32 bits are compared, so a lost top byte would show.
    EXPECT_EQ(back, c.value) << c.text;
  }
  uint32_t out = 0;
  // One digit too few, a character that is no hex digit, a colour name and one digit too many.
  for (const char* bad : {"#12345", "#12345G", "red", "#1234567"})
    EXPECT_FALSE(ColourFromJson(json::Value::MakeString(FromUtf8(bad)), ColourOrder::Xrgb, out)) << bad;
  EXPECT_FALSE(ColourFromJson(json::Value::MakeNumber("-1"), ColourOrder::Xrgb, out));
  // 4294967296 is 2 to the power of 32, one more than 32 bits can hold.
  EXPECT_FALSE(ColourFromJson(json::Value::MakeNumber("4294967296"), ColourOrder::Xrgb, out));
}

}  // namespace
