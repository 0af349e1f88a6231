/*
 * Builds a JSON Schema for scenes from the program's own classes, then prints that schema as a
 * field reference in Markdown or man page form. Make() creates new instances of every class in the
 * slide, light and constructor registries and lets each one describe its fields to a JsonSchemaOut
 * visitor; the results become entries of "$defs", next to hand-written forms for colours, files
 * and other special values. Problems the visitors note travel beside the schema and do not stop
 * it. FieldReference() works only from the finished schema, so definition names and the shape of
 * each entry are a contract between the two halves.
 */
#include "authoring/schema.h"

#include <memory>

#include "document/doc_res_manager.h"
#include "document/layout_json.h"
#include "slideshow/slide_show.h"

namespace vellumine::authoring {

namespace {

using json::Value;

Value String(const std::string& text) { return Value::MakeString(FromUtf8(text)); }

// Appends without looking for the key, so adding a key twice gives two members. Members are
// written in the order they are added, which is why some callers insert at the front instead.
void Add(Value& object, const std::string& key, Value value) { object.object.push_back({key, std::move(value)}); }

Value Array(std::vector<Value> values) {
  Value array = Value::MakeArray();
  array.array = std::move(values);
  return array;
}

// Works on a copy and puts the text in front. The schema passed in must not have a description
// yet, or it would carry two.
Value Described(Value schema, const std::string& text) {
  schema.object.insert(schema.object.begin(), {"description", String(text)});
  return schema;
}

// Gives a condition, not a type: an object schema with nothing but "required". Inside anyOf or
// oneOf it tests only whether the keys are present, whatever their values.
Value Required(std::vector<std::string> keys) {
  Value required = Value::MakeObject();
  std::vector<Value> names;
  for (const auto& key : keys) names.push_back(String(key));
  Add(required, "required", Array(std::move(names)));
  return required;
}

// The result points into objectSchema's member list. Adding a member to objectSchema itself can
// move that list and leave the reference dangling; adding to the properties is fine.
Value& Properties(Value& objectSchema) {
  for (auto& member : objectSchema.object)
    if (member.first == "properties") return member.second;
  throw std::logic_error("an object schema without properties");
}

// The names the items of each registry refer to.
std::string RegistryName(const void* registry) {
  // Registries are told apart by address. The names returned here must equal those Make() passes
  // to DescribeRegistry, since references are written with one and definitions with the other; a
  // new registry needs a line in both places.
  if (registry == &SlideRegistry()) return "slide";
  if (registry == &LightRegistry()) return "layer";
  if (registry == &ConstructorRegistry()) return "object";
  return "item";
}

struct Described_ {
  Value schema;
  std::vector<std::string> problems;
};

// An item's fields as JsonIn reads them.
Described_ DescribeItem(DS_IOF_Item& item, const std::string& owner) {
  Described_ out{JsonSchemaOut::ObjectSchema(), {}};
  JsonSchemaOut visitor(out.schema, owner, RegistryName);
  // The item leads the visitor through its own fields, so a field added to a class's DescribeJson
  // reaches the schema and the printed reference with no change here.
  item.DescribeJson(visitor);
  visitor.Finish();
  out.problems = visitor.Problems();
  return out;
}

// A default a new item does not always have (a new effect makes a GUID of its own) is none:
// the defaults of a second new item are compared with the first's.
void DropChangingDefaults(json::Value& schema, const json::Value& again) {
  // Found by a loop because Find gives a const pointer and the fields are changed below. Only the
  // fields directly under "properties" are compared, not those of nested objects.
  json::Value* properties = nullptr;
  for (auto& member : schema.object)
    if (member.first == "properties") properties = &member.second;
  const json::Value* other = again.Find("properties");
  if (!properties || !other) return;
  for (auto& [key, field] : properties->object) {
    const json::Value* twin = other->Find(key);
    const json::Value* value = field.Find("default");
    const json::Value* twinValue = twin ? twin->Find("default") : nullptr;
    // A default goes when the second item has a different one or none at all. With a GUID, the two
    // items disagree and the schema names no default; a size of 10 in both stays. value points
    // into the list being erased from, so it must not be used after this.
    if (value && (!twinValue || !json::Equal(*value, *twinValue)))
      std::erase_if(field.object, [](const json::Value::Member& m) { return m.first == "default"; });
  }
}

// The classes a scene may name, with "class" first; the slide and its picture layer may leave
// it out (the importer fills it in).
template <class Base>
void DescribeRegistry(ClassRegistry<Base>& registry, Value& definitions, std::vector<std::string>& problems,
                      const std::string& name, const std::string& text) {
  std::vector<Value> choices;
  for (const auto& [className, factory] : registry) {
    // Two separate instances, both owned here: the first gives the schema, the second serves only
    // to show which defaults vary from one new item to the next.
    std::unique_ptr<Base> fresh(factory->CreateDefault()), another(factory->CreateDefault());
    const std::string id = ToUtf8(className);
    Described_ item = DescribeItem(*fresh, id);
    DropChangingDefaults(item.schema, DescribeItem(*another, id).schema);
    problems.insert(problems.end(), item.problems.begin(), item.problems.end());
    Value classField = Value::MakeObject();
    Add(classField, "description", String("the class of this " + name));
    Add(classField, "const", String(id));
    // This reference points into item.schema and is used again below for the picture field. That
    // works because the two slide classes that reach that code skip the "required" member; adding
    // any member to item.schema for them before then could leave it dangling.
    auto& properties = Properties(item.schema).object;
    properties.insert(properties.begin(), {"class", std::move(classField)});
    const bool shortForm = id == "DS_SlideContainer" || id == "DS_2D_Light";
    const bool photoSlide = id == "VL_Slide";
    if (!shortForm && !photoSlide) Add(item.schema, "required", Array({String("class")}));
    std::vector<Value> conditions;
    // The final choice is a oneOf, so a slide must match exactly one class. Without this condition
    // {"picture": "a.jpg"} could match both DS_SlideContainer and VL_Slide and be refused; with
    // it, VL_Slide drops out because class, transition and fit are all absent.
    if (photoSlide) {
      // Without "class", a slide that says how it comes in or fits is one of these.
      Value named = Value::MakeObject();
      Add(named, "anyOf", Array({Required({"class"}), Required({"transition"}), Required({"fit"})}));
      conditions.push_back(std::move(named));
    }
    if (id == "DS_SlideContainer" || photoSlide) {
      // "picture" stands for a picture layer that shows it; a slide has one or the other.
      properties.push_back({"picture", Described(JsonSchemaOut::Reference("pictureLink"),
                                                 "the slide's picture: a picture layer that shows this file")});
      // oneOf refuses a slide with both keys as well as a slide with neither: {"picture": "a.jpg"}
      // passes, and adding "light" to it fails.
      Value either = Value::MakeObject();
      Add(either, "oneOf", Array({Required({"picture"}), Required({"light"})}));
      conditions.push_back(std::move(either));
    }
    // Two conditions may apply to one class, so they are gathered under allOf. It is left out when
    // there are none, as JSON Schema does not allow an empty allOf.
    if (!conditions.empty()) Add(item.schema, "allOf", Array(std::move(conditions)));
    item.schema = Described(std::move(item.schema), (name == "object" ? "an " : "a ") + name + " of class " + id);
    // Class names share "$defs" with the value forms and the registry names, so no class may be
    // called "float", "blob", "slide" or the like.
    Add(definitions, id, std::move(item.schema));
    choices.push_back(JsonSchemaOut::Reference(id));
  }
  Value choice = Value::MakeObject();
  Add(choice, "description", String(text));
  Add(choice, "oneOf", Array(std::move(choices)));
  Add(definitions, name, std::move(choice));
}

// The forms of values that are not plain JSON types.
void DescribeValues(Value& definitions) {
  Value special = Value::MakeObject();
  Add(special, "enum", Array({String("NaN"), String("Infinity"), String("-Infinity"), String("-0")}));
  Value nanBits = JsonSchemaOut::Typed("string");
  // Schema patterns match anywhere in a text unless anchored, so ^ and $ are needed to refuse
  // extra characters before or after the eight hex digits.
  Add(nanBits, "pattern", String("^NaN:0x[0-9A-Fa-f]{8}$"));
  Value real = Value::MakeObject();
  Add(real, "description", String("a number, or \"NaN\", \"NaN:0xXXXXXXXX\", \"Infinity\", \"-Infinity\", \"-0\" for what "
                                   "JSON numbers cannot hold"));
  Add(real, "anyOf", Array({JsonSchemaOut::Typed("number"), std::move(special), std::move(nanBits)}));
  Add(definitions, "float", std::move(real));

  Value hex = JsonSchemaOut::Typed("string");
  Add(hex, "pattern", String("^#[0-9A-Fa-f]{6}$"));
  Value word = JsonSchemaOut::Typed("integer");
  Add(word, "minimum", Value::MakeNumber("0"));
  // Numbers are handed over as text and kept that way. RangeOf below compares this same spelling,
  // so another way of writing the value would no longer be recognised there.
  Add(word, "maximum", Value::MakeNumber("4294967295"));
  Value colour = Value::MakeObject();
  Add(colour, "description", String("a colour \"#RRGGBB\", or the stored word as a number"));
  Add(colour, "anyOf", Array({std::move(hex), std::move(word)}));
  Add(definitions, "colour", std::move(colour));

  auto path = [](const std::string& text) { return Described(JsonSchemaOut::Typed("string"), text); };
  // Builds the object form of a stored file, with the two module fields first when asked. Its
  // alternative is a plain path, and a string and an object can never both match, so the oneOf
  // around them stays unambiguous.
  auto stored = [&](bool module) {
    Value object = JsonSchemaOut::ObjectSchema();
    Value& properties = Properties(object);
    if (module) {
      Add(properties, "resourceId",
          Described(JsonSchemaOut::Typed("integer"), "the item's number in the resource module"));
      Add(properties, "module", path("the resource module that holds the item, as \"common_res.dll\""));
    }
    Add(properties, "name", path("the file's name as the document stores it"));
    Add(properties, "file", path("the file with the bytes, relative to the scene"));
    return object;
  };
  Value key = JsonSchemaOut::ObjectSchema();
  Add(Properties(key), "name", path("the stored file's name, as the resources list it"));
  Add(Properties(key), "timeStamp",
      Described(JsonSchemaOut::Typed("integer"), "the stored file's time stamp, or a module item's number"));

  Value sequence = JsonSchemaOut::ObjectSchema();
  Value& steps = Properties(sequence);
  Value frames = Described(JsonSchemaOut::Typed("array"), "the frames' picture files, in order");
  Add(frames, "items", JsonSchemaOut::Typed("string"));
  Add(frames, "minItems", Value::MakeNumber("1"));
  Add(steps, "frames", std::move(frames));
  Add(steps, "folder", path("a folder whose picture files, sorted by name, are the frames"));
  Value times = Described(JsonSchemaOut::Typed("array"), "how long each frame shows, in seconds");
  Add(times, "items", JsonSchemaOut::Reference("float"));
  Add(steps, "frameTimes", std::move(times));
  Add(steps, "frameTime", Described(JsonSchemaOut::Reference("float"), "how long every frame shows, in seconds"));
  Value named = Described(JsonSchemaOut::Typed("string"), "the name the sequence is stored under");
  Add(named, "minLength", Value::MakeNumber("1"));
  Add(steps, "name", std::move(named));
  // An object can hold only one "oneOf" member, so the two choices are separate conditions joined
  // by allOf. {"folder": "f", "frameTime": 0.1} meets both; adding "frames" breaks the first, and
  // leaving out "frameTime" breaks the second.
  Value frameSource = Value::MakeObject();
  Add(frameSource, "oneOf", Array({Required({"frames"}), Required({"folder"})}));
  Value timing = Value::MakeObject();
  Add(timing, "oneOf", Array({Required({"frameTimes"}), Required({"frameTime"})}));
  Add(sequence, "allOf", Array({std::move(frameSource), std::move(timing)}));

  Value pictureLink = Value::MakeObject();
  Add(pictureLink, "description", String("a picture file (a path relative to the scene), a sequence of frames, or "
                                          "the key of a picture the resources store"));
  // key is copied here because fileLink below still needs it and moves it away. A key such as
  // {"name": "a", "timeStamp": 1} cannot pass for a sequence, which demands frames or a folder.
  Add(pictureLink, "oneOf",
      Array({path("a picture file, relative to the scene"), std::move(sequence), key}));
  Add(definitions, "pictureLink", std::move(pictureLink));

  Value fileLink = Value::MakeObject();
  Add(fileLink, "description", String("a file (a path relative to the scene), or the key of a file the resources store"));
  Add(fileLink, "oneOf", Array({path("a file, relative to the scene"), std::move(key)}));
  Add(definitions, "fileLink", std::move(fileLink));

  Value blob = Value::MakeObject();
  Add(blob, "description", String("a file: a path relative to the scene, or its stored name and its bytes' file"));
  Add(blob, "oneOf", Array({path("a file, relative to the scene"), stored(false)}));
  Add(definitions, "blob", std::move(blob));

  Value moduleBlob = Value::MakeObject();
  Add(moduleBlob, "description", String("a file: a path relative to the scene, or an item of a resource module with "
                                         "the bytes the document stores for it"));
  Add(moduleBlob, "oneOf", Array({path("a file, relative to the scene"), stored(true)}));
  Add(definitions, "moduleBlob", std::move(moduleBlob));
}

struct Whole {
  Value schema;
  std::vector<std::string> problems;
};

// Nothing is cached: each call creates the items anew and describes them again, so a caller that
// needs the schema several times should keep it.
Whole Make() {
  Whole whole{Value::MakeObject(), {}};
  Value definitions = Value::MakeObject();
  DescribeValues(definitions);
  DescribeRegistry(SlideRegistry(), definitions, whole.problems, "slide", "a slide: its picture layer, its times and objects");
  DescribeRegistry(LightRegistry(), definitions, whole.problems, "layer",
                   "the picture layer of a slide; without \"class\" a plain picture (DS_2D_Light)");
  DescribeRegistry(ConstructorRegistry(), definitions, whole.problems, "object",
                   "an object of a slide: a sprite population, a 3D object or a shader effect");

  Value root = JsonSchemaOut::ObjectSchema();
  {
    // A new scene object supplies the root's fields. Just one instance is described, without
    // DropChangingDefaults, so the defaults of these fields must be the same in every new scene.
    DS_SlideShow_Light show;
    Described_ fields = DescribeItem(show, "scene");
    whole.problems.insert(whole.problems.end(), fields.problems.begin(), fields.problems.end());
    root = std::move(fields.schema);
  }
  auto& properties = Properties(root).object;
  properties.insert(properties.begin(),
                    {"header", Described(JsonSchemaOut::Typed("string"),
                                         "the document's header text; the player does not read it")});
  // Inserted after "header" but also at the front, so "$schema" ends up first and "header" second.
  // It has to be a listed property for a scene to be able to name its schema.
  properties.insert(properties.begin(),
                    {"$schema", Described(JsonSchemaOut::Typed("string"),
                                          std::string("this schema, for editors: ") += kSchemaId)});
  {
    DS_DocResManager manager;
    Described_ fields = DescribeItem(manager, "resources");
    whole.problems.insert(whole.problems.end(), fields.problems.begin(), fields.problems.end());
    properties.push_back({"resources", Described(std::move(fields.schema),
                                                 "the files the document stores, in the stored form "
                                                 "(vellumine-pack dump writes it; files named by path join it)")});
  }

  Add(whole.schema, "$schema", String("https://json-schema.org/draft/2020-12/schema"));
  Add(whole.schema, "$id", String(kSchemaId));
  Add(whole.schema, "title", String("Vellumine scene"));
  Add(whole.schema, "description",
      String("A scene for vellumine-pack build and vellumine --scene: slides of pictures with their objects, and "
             "music. docs/scene-format.md tells the whole format."));
  // The root's members move up into the schema itself, so the whole document is checked as the
  // scene object and Rows() finds "properties" directly in it. root is spent after this loop.
  for (auto& member : root.object) whole.schema.object.push_back(std::move(member));
  Add(whole.schema, "$defs", std::move(definitions));
  return whole;
}

}  // namespace

json::Value SceneSchema() { return Make().schema; }

std::string SceneSchemaText() { return json::Write(SceneSchema()); }

// Problems are gathered rather than thrown, so SceneSchema() returns a schema even when this list
// is not empty.
std::vector<std::string> SchemaProblems() { return Make().problems; }

}  // namespace vellumine::authoring

namespace vellumine::authoring {

namespace {

// A missing value or one that is not a string gives an empty text, so callers can pass the result
// of Find straight in without testing for null.
std::string Text(const json::Value* value) { return value && value->kind == json::Value::Kind::String ? ToUtf8(value->text) : ""; }

// A value as the scene writes it, on one line.
std::string Literal(const json::Value& value) {
  std::string text = json::Write(value);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::string line;
  bool space = false;
  for (char c : text) {
    if (c == '\n' || c == ' ') {
      space = true;
      continue;
    }
    // Each run of spaces and line breaks becomes one space, or none just inside a bracket. A list
    // written over four lines as [, 1, and 2 and ] comes out as [1, 2].
    if (space && !line.empty() && line.back() != '[' && line.back() != '{' && c != ']' && c != '}') line += ' ';
    space = false;
    line += c;
  }
  return line;
}

// What kind of value a field takes, in a reader's words (several of them in a list).
std::string KindOf(const json::Value& field, bool several = false) {
  const std::string plural = several ? "s" : "";
  const std::string reference = Text(field.Find("$ref"));
  if (!reference.empty()) {
    // Keeps what follows the last slash, so "#/$defs/float" gives "float". Names not listed below
    // are used as they are: a list whose items refer to "slide" reads "list of slides".
    const std::string name = reference.substr(reference.rfind('/') + 1);
    if (name == "float") return "number" + plural;
    if (name == "colour") return "colour" + plural;
    if (name == "pictureLink") return "picture" + plural;
    if (name == "fileLink" || name == "blob" || name == "moduleBlob") return "file" + plural;
    return name + plural;
  }
  // Relies on how fields write a choice: either the first alternative holds an enum of names, or
  // it is the value and the other one is null. Three names read "a", "b" or "c", with the quotes
  // Literal keeps.
  if (const json::Value* either = field.Find("anyOf")) {
    // A choice: its names (a number still reads).
    if (const json::Value* names = either->array.empty() ? nullptr : either->array.front().Find("enum")) {
      std::string list;
      for (size_t i = 0; i < names->array.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names->array.size() ? " or " : ", ") + Literal(names->array[i]);
      return list;
    }
    if (!either->array.empty()) return KindOf(either->array.front(), several) + " or null";
  }
  const std::string type = Text(field.Find("type"));
  if (type == "integer") return several ? "integers" : "integer";
  if (type == "boolean") return "true or false";
  if (type == "string") return "text";
  if (type == "array") {
    const json::Value* items = field.Find("items");
    return items ? "list of " + KindOf(*items, true) : "list";
  }
  if (type == "object") return "object" + plural;
  return type;
}

// The bounds a description gives; an integer's own range is no bound worth telling.
std::string RangeOf(const json::Value& field) {
  auto bound = [&](const char* key) -> std::string {
    const json::Value* value = field.Find(key);
    if (!value || value->kind != json::Value::Kind::Number) return "";
    const std::string& n = value->number;
    // An unsigned integer is 0 or more anyway.
    if (n == "0" && std::string(key) == "minimum" && Text(field.Find("type")) == "integer" && field.Find("maximum") &&
        field.Find("maximum")->number == "4294967295")
      return "";
    // Each end is tested by itself and as text, whatever the field's type. An integer from 0 to
    // 2147483647 loses only its upper end and reads "0 or more".
    for (const char* own : {"4294967295", "-2147483648", "2147483647", "-128", "127"})
      if (n == own) return "";
    return n;
  };
  const std::string low = bound("minimum"), high = bound("maximum");
  if (!low.empty() && !high.empty()) return low + " to " + high;
  if (!low.empty()) return low + " or more";
  if (!high.empty()) return "up to " + high;
  return "";
}

// Cells hold text that is not yet escaped for either format. An empty unit, range or fallback
// means there is nothing to tell: the man page leaves it out and the Markdown cell stays blank.
struct FieldRow {
  std::string name, kind, unit, range, fallback, text;
};

// The rows of an object schema's fields, nested objects' fields as "outer.inner".
void Rows(const json::Value& object, const std::string& prefix, std::vector<FieldRow>& rows) {
  // Only fields written out in place are followed, never a "$ref", so a slide's reference to its
  // layer gives one row and the recursion ends. An outer field comes before its inner ones, and
  // fields of list items are named "outer[].inner".
  const json::Value* properties = object.Find("properties");
  if (!properties) return;
  for (const auto& [key, field] : properties->object) {
    // Every class is printed under a title of its own, so a row for its fixed name would add
    // nothing.
    if (key == "class") continue;
    FieldRow row{prefix + key, KindOf(field), Text(field.Find("unit")), RangeOf(field), "", Text(field.Find("description"))};
    // The description carries the unit in brackets for editors; the table has a column.
    if (!row.unit.empty()) {
      // With the unit "seconds", a text ending in " (seconds)" loses those characters. A bracket
      // elsewhere in the text stays.
      const std::string tail = " (" + row.unit + ")";
      if (row.text.size() >= tail.size() && row.text.compare(row.text.size() - tail.size(), tail.size(), tail) == 0)
        row.text.resize(row.text.size() - tail.size());
    }
    if (const json::Value* fallback = field.Find("default")) row.fallback = Literal(*fallback);
    rows.push_back(row);
    if (Text(field.Find("type")) == "object" && field.Find("properties")) Rows(field, prefix + key + ".", rows);
    if (const json::Value* items = field.Find("items"); items && items->Find("properties"))
      Rows(*items, prefix + key + "[].", rows);
  }
}

// A bare | would end the table cell, even between backquotes.
std::string Markdown(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += "\\|";
    else out += c;
  }
  return out;
}

// In roff a backslash starts an escape, and a dot or apostrophe at the start of a line starts a
// request. So ".5" becomes "\&.5", where \& prints nothing, while "0.5" stays as it is. The start
// of text counts as a line start because callers often put it there.
std::string Man(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else if ((c == '.' || c == '\'') && (out.empty() || out.back() == '\n')) (out += "\\&") += c;
    else out += c;
  }
  return out;
}

}  // namespace

std::string FieldReference(ReferenceFormat format) {
  const json::Value schema = SceneSchema();
  // Points into schema, which must therefore live as long as it is used. The lookups from here on
  // are not tested for null: they count on Make() having written "$defs" and a definition for
  // every reference.
  const json::Value& definitions = *schema.Find("$defs");
  struct Group {
    const char* definition;
    const char* title;
    const char* about;
  };
  // The first member of each group must be a name Make() gives to DescribeRegistry, as it is
  // looked up in "$defs" below.
  const Group groups[] = {
      {"slide", "Slides", "The items of \"slides\"."},
      {"layer", "Picture layers", "The \"light\" of a slide: the picture and what draws over all of it."},
      {"object", "Objects", "The items of a slide's \"constructors\": sprite populations, 3D objects and shader "
                            "effects, drawn over the picture in their order."},
  };
  std::string out;
  const bool man = format == ReferenceFormat::Man;
  if (man) {
    // Already roff, with its requests and escapes in place, so it must not go through Man(), which
    // would turn the requests into printed text.
    out += ".TH VELLUMINE\\-SCENE 5 \"2026\" \"Vellumine " VELLUMINE_VERSION "\" \"File Formats\"\n"
           ".SH NAME\nvellumine\\-scene \\- the classes and fields of a Vellumine scene\n"
           ".SH DESCRIPTION\nEvery class a scene (JSON, built by\n.BR vellumine\\-pack (1)\n"
           "and played by\n.BR vellumine (6))\nmay name, with each field's meaning, the kind of value it takes, "
           "its unit and range, and the value a new item holds. A field left out keeps that value.\n"
           "Sizes and positions are in picture pixels: the pixels of the slide's own picture, whatever the screen.\n"
           "This page is made from the same descriptions as\n.BR \"vellumine\\-pack schema\" .\n";
  } else {
    out += "# Scene fields\n\n"
           "Every class a scene may name, with each field's meaning, the kind of value it takes, its unit and range,\n"
           "and the value a new item holds (a field left out keeps it). Sizes and positions are in picture\n"
           "pixels: the pixels of the slide's own picture, whatever the screen. docs/scene-format.md tells how a\n"
           "scene is written. This file is made by `vellumine-pack schema --reference markdown` from the\n"
           "descriptions the classes declare with their fields, the same that `vellumine-pack schema` gives\n"
           "editors; a test keeps it equal to them.\n";
  }
  auto table = [&](const std::string& title, const std::string& about, const json::Value& object, bool classTitle) {
    std::vector<FieldRow> rows;
    Rows(object, "", rows);
    if (man) {
      out += classTitle ? ".SS " + Man(title) + "\n" : ".SH " + Man(title) + "\n";
      if (!about.empty()) out += Man(about) + "\n";
      for (const FieldRow& row : rows) {
        // The full stop is added here, so field descriptions are written without one. The kind
        // starts a line of its own after .br, followed by what is known of unit, range and
        // default, as in "number, seconds, 0 or more; new: 5".
        out += ".TP\n.B " + Man(row.name) + "\n" + Man(row.text) + ".\n.br\n" + Man(row.kind);
        if (!row.unit.empty()) out += ", " + Man(row.unit);
        if (!row.range.empty()) out += ", " + Man(row.range);
        if (!row.fallback.empty()) out += "; new: " + Man(row.fallback);
        out += "\n";
      }
      return;
    }
    out += "\n" + std::string(classTitle ? "### " : "## ") + title + "\n\n";
    if (!about.empty()) out += about + "\n\n";
    if (rows.empty()) {
      out += "No fields of its own.\n";
      return;
    }
    out += "| field | value | unit | range | new | meaning |\n|---|---|---|---|---|---|\n";
    for (const FieldRow& row : rows) {
      out += "| `";
      out += row.name;
      out += "` | " + row.kind + " | " + row.unit + " | " + row.range + " | ";
      // Assignments group from the right: the closing backquote joins the escaped copy first, then
      // out takes the opening one and that copy. Without a default the cell stays empty instead of
      // showing a bare pair of backquotes.
      if (!row.fallback.empty()) (out += '`') += Markdown(row.fallback) += '`';
      out += " | ";
      out += Markdown(row.text);
      out += " |\n";
    }
  };
  table("The scene", "The fields of the whole file.", schema, false);
  for (const Group& group : groups) {
    if (man) {
      out += ".SH " + Man(group.title) + "\n" + Man(group.about) + "\n";
    } else {
      out += "\n## " + std::string(group.title) + "\n\n" + group.about + "\n";
    }
    // Follows the registry's order, since DescribeRegistry adds one reference per class as it
    // goes. Each reference leads back to the class's definition, whose description becomes the
    // line under the title.
    for (const json::Value& choice : definitions.Find(group.definition)->Find("oneOf")->array) {
      const std::string reference = Text(choice.Find("$ref"));
      const std::string name = reference.substr(reference.rfind('/') + 1);
      table(name, Text(definitions.Find(name)->Find("description")), *definitions.Find(name), true);
    }
  }
  if (man) out += ".SH SEE ALSO\n.BR vellumine (6),\n.BR vellumine\\-pack (1),\n.I /usr/share/doc/vellumine/scene\\-format.md\n";
  return out;
}

}  // namespace vellumine::authoring
