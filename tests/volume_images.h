#pragma once
// Disks made as a person makes them: a table by sfdisk or sgdisk, each volume by its own
// mkfs tool (into a file of the partition's size, then copied in at its start, holes
// kept), and then damaged as disks get damaged.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace volume_images {

// Runs a shell command; its output (both streams) in out. True when it exited 0.
inline bool Sh(const std::string& command, std::string* out = nullptr) {
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return false;
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  const int status = ::pclose(p);
  if (out != nullptr) *out = text;
  if (status != 0) ADD_FAILURE() << command << "\n" << text;
  return status == 0;
}

inline std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Partition {
  uint64_t start = 0;
  uint64_t sectors = 0;
  std::string type;  // sfdisk's type: "c", "83", or a GUID
  std::string uuid;  // GPT: the partition's GUID
};

// The partitions of a disk as `sfdisk -d` lists them, in its order.
inline std::vector<Partition> Partitions(const std::string& disk) {
  std::string dump;
  if (!Sh("sfdisk -d " + Quoted(disk), &dump)) return {};
  std::vector<Partition> out;
  size_t at = 0;
  while ((at = dump.find("start=", at)) != std::string::npos) {
    const size_t end = dump.find('\n', at);
    const std::string line = dump.substr(at, end - at);
    Partition p;
    p.start = std::stoull(line.substr(6));
    p.sectors = std::stoull(line.substr(line.find("size=") + 5));
    const size_t type = line.find("type=");
    p.type = line.substr(type + 5, line.find_first_of(", ", type + 5) - type - 5);
    const size_t uuid = line.find("uuid=");
    if (uuid != std::string::npos) p.uuid = line.substr(uuid + 5, 36);
    out.push_back(p);
    at = end;
  }
  return out;
}

// A volume made by command (with FILE standing for a file of sectors) copied onto disk at
// start; over an old volume, whole (a real mkfs writes zeros over what it lays out), else
// with its holes kept.
inline bool MakeVolume(const std::string& dir, const std::string& disk, uint64_t start,
                       uint64_t sectors, std::string command, bool whole = false) {
  const std::string file = dir + "/volume.img";
  std::remove(file.c_str());
  if (!Sh("truncate -s " + std::to_string(sectors * 512) + " " + Quoted(file))) return false;
  for (size_t at; (at = command.find("FILE")) != std::string::npos;)
    command.replace(at, 4, Quoted(file));
  return Sh(command) && Sh("dd if=" + Quoted(file) + " of=" + Quoted(disk) +
                           " bs=512 seek=" + std::to_string(start) +
                           (whole ? " conv=notrunc" : " conv=notrunc,sparse") + " status=none");
}

// Writes count sectors of zeros (or the byte given) at lba.
inline bool Overwrite(const std::string& disk, uint64_t lba, uint64_t count, uint8_t byte = 0) {
  std::fstream f(disk, std::ios::in | std::ios::out | std::ios::binary);
  if (!f) return false;
  f.seekp(static_cast<std::streamoff>(lba * 512));
  const std::string bytes(count * 512, static_cast<char>(byte));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

// The file system's own checker, without repairs, on the volume at start (copied out).
inline bool CheckVolume(const std::string& dir, const std::string& disk, uint64_t start,
                        uint64_t sectors, const std::string& checker) {
  const std::string file = dir + "/check.img";
  std::remove(file.c_str());
  return Sh("dd if=" + Quoted(disk) + " of=" + Quoted(file) +
            " bs=512 skip=" + std::to_string(start) + " count=" + std::to_string(sectors) +
            " conv=sparse status=none") &&
         Sh(checker + " " + Quoted(file));
}

inline bool SameBytes(const std::string& a, const std::string& b) {
  return Sh("cmp " + Quoted(a) + " " + Quoted(b));
}

inline bool Copy(const std::string& from, const std::string& to) {
  return Sh("cp --sparse=always " + Quoted(from) + " " + Quoted(to));
}

}  // namespace volume_images
