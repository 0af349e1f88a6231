// Meshes from X-file bytes in the 32-byte vertex of the 3D objects, and the mesh cache of
// files embedded in a document or kept in a resource module.
#pragma once

#include "document/doc_res_manager.h"

// Loads X-file bytes, clones them to position + normal + one texture set, computes normals,
// orders the vertices for the cache and copies them into managed buffers of `stride` bytes a
// vertex, with the bounding sphere. Empty when the bytes do not load or there is no device.
MeshEntry MeshFromXBytes(const uint8_t* data, size_t size, unsigned stride);

// A module's item (cached by its resource identifier alone), else the blob's inline bytes,
// else the X file at the blob's name (neither cached). Empty when none loads.
MeshEntry MeshFromBlob(DS_DocResManager& manager, const ModuleFileBlob& blob, unsigned stride);
