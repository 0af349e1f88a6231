// The scene format described once: a JSON Schema (draft 2020-12) made from every stored
// class's Layout and the descriptions declared there, for editors that complete and check a
// scene as it is typed (`vellumine-pack schema`), the field reference and the maker.
#pragma once

#include <string>
#include <vector>

#include "document/json.h"

namespace vellumine::authoring {

// Where the schema says it lives; a scene names it with "$schema".
inline constexpr const char* kSchemaId = "https://vellumine.example/schema/scene.schema.json";

json::Value SceneSchema();
std::string SceneSchemaText();

// The reference of every class and field (meaning, unit, range, default), made from the
// schema: Markdown for docs/scene-fields.md, or a man page, vellumine-scene(5).
enum class ReferenceFormat { Markdown, Man };
std::string FieldReference(ReferenceFormat format);

// Every field without a description, and every description that does not follow its field:
// "DS_Bird.count: no description". Empty when the format is described in full.
std::vector<std::string> SchemaProblems();

}  // namespace vellumine::authoring
