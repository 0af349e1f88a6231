/*
 * Turns primitive values, strings and embedded files into a flat byte stream and back. Every read
 * goes through ResourceBuffer::Take, which draws on the attached block if there is one and on the
 * open file otherwise. Overrunning the block sets a flag that later reads share, so a loader can
 * finish an item and then check once. The writer's methods mirror the readers' field order and
 * widths, and the two must change together.
 */
#include "document/archive.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the archive is read by copying little-endian bytes");

// ---- ResourceBuffer ----

void ResourceBuffer::Attach(const uint8_t* data, size_t size) {
  // The block is not copied, so it must outlive the reads. Attaching again clears an earlier
  // failure.
  begin_ = cursor_ = data;
  end_ = data + size;
  failed_ = false;
}

bool ResourceBuffer::OpenFile(const char* path) {
  file_.open(path, std::ios::binary);
  return file_.is_open();
}

void ResourceBuffer::CloseFile() {
  if (file_.is_open()) file_.close();
}

void ResourceBuffer::Fail() {
  failed_ = true;
  // Leaves nothing to take, so every later read of one byte or more fails too.
  if (cursor_) cursor_ = end_;
}

bool ResourceBuffer::Take(void* destination, size_t n) {
  if (cursor_) {
    // Compares against the bytes left instead of forming cursor_ + n, which could point past the
    // block.
    if (size_t(end_ - cursor_) < n) {
      std::memset(destination, 0, n);
      Fail();
      return false;
    }
    std::memcpy(destination, cursor_, n);
    cursor_ += n;
    return true;
  }
  if (file_.is_open()) {
    file_.read(static_cast<char*>(destination), std::streamsize(n));
    return size_t(file_.gcount()) == n;
  }
  return false;
}

void ResourceBuffer::Advance(size_t n) {
  if (!cursor_) return;
  if (size_t(end_ - cursor_) < n) {
    Fail();
    return;
  }
  cursor_ += n;
}

// ---- DS_IOF_R<ResourceBuffer> ----

template <class T>
void DS_IOF_R<ResourceBuffer>::Fixed(T& value) {
  if (!buffer_->HasSource()) return;
  T read{};
  // A failed block read stores zero, while a short file read leaves the value as it was.
  if (buffer_->Take(&read, sizeof(T)) || buffer_->Cursor() != nullptr) value = read;
}

void DS_IOF_R<ResourceBuffer>::ReadInt64(int64_t& value) { Fixed(value); }
void DS_IOF_R<ResourceBuffer>::ReadFloat(float& value) { Fixed(value); }
void DS_IOF_R<ResourceBuffer>::ReadULong(uint32_t& value) { Fixed(value); }
void DS_IOF_R<ResourceBuffer>::ReadUInt(uint32_t& value) { Fixed(value); }
void DS_IOF_R<ResourceBuffer>::ReadChar(char& value) { Fixed(value); }
void DS_IOF_R<ResourceBuffer>::ReadInt(int32_t& value) { Fixed(value); }

void DS_IOF_R<ResourceBuffer>::ReadPoint(POINT& value) {
  Fixed(value.x);
  Fixed(value.y);
}

void DS_IOF_R<ResourceBuffer>::ReadBool(bool& value) {
  // Seeded with the current value so that a reader with no source leaves it unchanged; any nonzero
  // byte reads as true.
  uint8_t byte = value ? 1 : 0;
  Fixed(byte);
  value = byte != 0;
}

void DS_IOF_R<ResourceBuffer>::ReadString(ds_string& text) {
  if (!buffer_->HasSource()) return;
  // Three marker bytes, taken as they come, then the length byte.
  uint8_t header[4] = {};
  if (!buffer_->Take(header, 4) && buffer_->Cursor()) return;
  // The length widens by escapes: 300 units are stored as FF, then 2C 01; FF FF after the first FF
  // announces a 32-bit count.
  uint32_t length = header[3];
  if (length == 0xFF) {
    uint16_t length16 = 0;
    buffer_->Take(&length16, 2);
    length = length16;
    if (length16 == 0xFFFF) {
      uint32_t length32 = 0;
      buffer_->Take(&length32, 4);
      length = length32;
    }
  }
  if (buffer_->Failed() || length == 0) return;  // an empty string leaves the destination as it was
  // Checked before the string is allocated, so a corrupt count in a block fails here instead of
  // asking for up to 8 GB.
  if (!buffer_->Has(size_t(length) * 2)) {
    buffer_->Fail();
    return;
  }
  std::u16string units(length, u'\0');
  if (!buffer_->Take(units.data(), size_t(length) * 2) && buffer_->Cursor()) return;
  // An embedded U+0000 ends the string; the units after it are consumed all the same.
  size_t zero = units.find(u'\0');
  if (zero != std::u16string::npos) units.resize(zero);
  text = std::move(units);
}

void DS_IOF_R<ResourceBuffer>::ReadBlob(FileBlob& blob) {
  if (!buffer_->HasSource()) return;
  uint32_t size = 0;
  buffer_->Take(&size, 4);
  // A size of zero leaves the old bytes in place, but the name after it must still be read to keep
  // the stream in step.
  if (size != 0 && !buffer_->Failed()) {
    if (!buffer_->Has(size)) {
      buffer_->Fail();
      return;
    }
    std::vector<uint8_t> data(size);
    if (buffer_->Take(data.data(), size) || !buffer_->Cursor()) blob.data = std::move(data);
  }
  ReadString(blob.name);
}

void DS_IOF_R<ResourceBuffer>::ReadLinkedBlob(ModuleFileBlob& blob) {
  // The id and module name come before the embedded file, as WriteLinkedBlob puts them.
  Fixed(blob.resourceId);
  ReadString(blob.moduleName);
  ReadBlob(blob);
}

// ---- DS_IOF_W ----

void DS_IOF_W::Bytes(const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  out_.insert(out_.end(), p, p + n);
}

void DS_IOF_W::U32(uint32_t value) { Bytes(&value, 4); }

void DS_IOF_W::WriteString(const ds_string& text) {
  const uint8_t marker[3] = {0xFF, 0xFE, 0xFF};
  Bytes(marker, 3);
  size_t n = text.size();
  // 0xFF and 0xFFFF are escapes and cannot be lengths in their own width: 254 fits the byte, 255
  // is written as FF FF 00, and 65535 already takes the 32-bit form.
  if (n < 0xFF) {
    out_.push_back(uint8_t(n));
  } else if (n < 0xFFFF) {
    out_.push_back(0xFF);
    uint16_t n16 = uint16_t(n);
    Bytes(&n16, 2);
  } else {
    const uint8_t escape[3] = {0xFF, 0xFF, 0xFF};
    Bytes(escape, 3);
    U32(uint32_t(n));
  }
  Bytes(text.data(), n * 2);
}

void DS_IOF_W::WriteBlob(const FileBlob& blob) {
  // The count covers the bytes only; the name carries its own length.
  U32(uint32_t(blob.data.size()));
  Bytes(blob.data.data(), blob.data.size());
  WriteString(blob.name);
}

void DS_IOF_W::WriteLinkedBlob(const ModuleFileBlob& blob) {
  WriteInt(blob.resourceId);
  WriteString(blob.moduleName);
  WriteBlob(blob);
}

void DS_IOF_W::WriteInt64(const int64_t& value) { Bytes(&value, 8); }
void DS_IOF_W::WriteFloat(const float& value) { Bytes(&value, 4); }
void DS_IOF_W::WritePoint(const POINT& value) {
  Bytes(&value.x, 4);
  Bytes(&value.y, 4);
}
void DS_IOF_W::WriteULong(const uint32_t& value) { U32(value); }
void DS_IOF_W::WriteUInt(const uint32_t& value) { U32(value); }
void DS_IOF_W::WriteChar(const char& value) { out_.push_back(uint8_t(value)); }
// One byte whatever the size of bool, matching ReadBool.
void DS_IOF_W::WriteBool(const bool& value) { out_.push_back(value ? 1 : 0); }
void DS_IOF_W::WriteInt(const int32_t& value) { Bytes(&value, 4); }
