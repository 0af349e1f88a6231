// The archive: a flat little-endian stream of primitive values, read and written value by
// value in the order each item's layout gives. No tags, no lengths, no checksums.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <vector>

#include "document/blob.h"
#include "document/ds_types.h"

class DS_IOF_Virtual {
 public:
  virtual ~DS_IOF_Virtual() = default;

  virtual void WriteLinkedBlob(const ModuleFileBlob&) {}
  virtual void WriteBlob(const FileBlob&) {}
  virtual void WriteString(const ds_string&) {}
  virtual void WriteInt64(const int64_t&) {}
  virtual void WriteFloat(const float&) {}
  virtual void WritePoint(const POINT&) {}
  virtual void WriteULong(const uint32_t&) {}
  virtual void WriteUInt(const uint32_t&) {}
  virtual void WriteChar(const char&) {}
  virtual void WriteBool(const bool&) {}
  virtual void WriteInt(const int32_t&) {}

  virtual void ReadLinkedBlob(ModuleFileBlob&) = 0;
  virtual void ReadBlob(FileBlob&) = 0;
  virtual void ReadString(ds_string&) = 0;
  virtual void ReadInt64(int64_t&) = 0;
  virtual void ReadFloat(float&) = 0;
  virtual void ReadPoint(POINT&) = 0;
  virtual void ReadULong(uint32_t&) = 0;
  virtual void ReadUInt(uint32_t&) = 0;
  virtual void ReadChar(char&) = 0;
  virtual void ReadBool(bool&) = 0;
  virtual void ReadInt(int32_t&) = 0;

  // Sticky: set once a read ran past the end of the attached bytes. Loaders check it
  // after every item so a truncated or corrupt document fails instead of misreading.
  virtual bool Failed() const { return false; }
  // Bytes consumed so far, for error messages; 0 where unknown.
  virtual size_t Position() const { return 0; }
};

// The reader's byte source: an attached memory block (the usual case) or a file stream.
class ResourceBuffer {
 public:
  ResourceBuffer() = default;
  ResourceBuffer(const uint8_t* data, size_t size) { Attach(data, size); }

  void Attach(const uint8_t* data, size_t size);
  bool OpenFile(const char* path);
  void CloseFile();

  // Copies n bytes into destination and advances. Past the end of the block the whole
  // destination is zeroed, the cursor moves to the end and the failure flag is set. From a
  // file a short read leaves what was filled. With neither source nothing happens.
  bool Take(void* destination, size_t n);
  // Length checks before large allocations: a corrupt count cannot ask for more bytes
  // than the block still holds.
  bool Has(size_t n) const { return cursor_ == nullptr || size_t(end_ - cursor_) >= n; }
  void Fail();

  bool Failed() const { return failed_; }
  bool HasSource() const { return cursor_ != nullptr || file_.is_open(); }
  const uint8_t* Cursor() const { return cursor_; }
  size_t Remaining() const { return cursor_ ? size_t(end_ - cursor_) : 0; }
  size_t Position() const { return cursor_ ? size_t(cursor_ - begin_) : 0; }
  void Advance(size_t n);

 private:
  std::ifstream file_;
  const uint8_t* begin_ = nullptr;
  const uint8_t* cursor_ = nullptr;
  const uint8_t* end_ = nullptr;
  bool failed_ = false;
};

template <class Source>
class DS_IOF_R;

template <>
class DS_IOF_R<ResourceBuffer> : public DS_IOF_Virtual {
 public:
  explicit DS_IOF_R(ResourceBuffer* buffer) : buffer_(buffer) {}

  void ReadLinkedBlob(ModuleFileBlob& blob) override;
  void ReadBlob(FileBlob& blob) override;
  void ReadString(ds_string& text) override;
  void ReadInt64(int64_t& value) override;
  void ReadFloat(float& value) override;
  void ReadPoint(POINT& value) override;
  void ReadULong(uint32_t& value) override;
  void ReadUInt(uint32_t& value) override;
  void ReadChar(char& value) override;
  void ReadBool(bool& value) override;
  void ReadInt(int32_t& value) override;

  bool Failed() const override { return buffer_->Failed(); }
  size_t Position() const override { return buffer_->Position(); }

 private:
  template <class T>
  void Fixed(T& value);

  ResourceBuffer* buffer_;
};

// The authoring side's writer: appends the encodings to a byte vector.
class DS_IOF_W : public DS_IOF_Virtual {
 public:
  explicit DS_IOF_W(std::vector<uint8_t>& out) : out_(out) {}

  void WriteLinkedBlob(const ModuleFileBlob& blob) override;
  void WriteBlob(const FileBlob& blob) override;
  void WriteString(const ds_string& text) override;
  void WriteInt64(const int64_t& value) override;
  void WriteFloat(const float& value) override;
  void WritePoint(const POINT& value) override;
  void WriteULong(const uint32_t& value) override;
  void WriteUInt(const uint32_t& value) override;
  void WriteChar(const char& value) override;
  void WriteBool(const bool& value) override;
  void WriteInt(const int32_t& value) override;

  // A writer cannot read.
  void ReadLinkedBlob(ModuleFileBlob&) override {}
  void ReadBlob(FileBlob&) override {}
  void ReadString(ds_string&) override {}
  void ReadInt64(int64_t&) override {}
  void ReadFloat(float&) override {}
  void ReadPoint(POINT&) override {}
  void ReadULong(uint32_t&) override {}
  void ReadUInt(uint32_t&) override {}
  void ReadChar(char&) override {}
  void ReadBool(bool&) override {}
  void ReadInt(int32_t&) override {}

  size_t Position() const override { return out_.size(); }

 private:
  void Bytes(const void* data, size_t n);
  void U32(uint32_t value);

  std::vector<uint8_t>& out_;
};
