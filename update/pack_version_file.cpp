#include "update/pack_version_file.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/base/log.h"
#include "engine/platform/file_utils.h"

namespace update {

namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

int intAttr(const XMLElement* e, const char* name, int fallback) {
  int v = fallback;
  if (e->QueryIntAttribute(name, &v) != tinyxml2::XML_SUCCESS) v = fallback;
  return v;
}

std::string textAttr(const XMLElement* e, const char* name, const char* fallback) {
  const char* v = e->Attribute(name);
  return v ? v : fallback;
}

template <std::size_t N>
void readText(const XMLElement* e, const char* name, char (&field)[N]) {
  if (const char* v = e->Attribute(name)) CopyPackText(field, N, v);
}

void readInt(const XMLElement* e, const char* name, int32_t& field) {
  int v = 0;
  if (e->QueryIntAttribute(name, &v) == tinyxml2::XML_SUCCESS) field = v;
}

template <class T>
T zeroed() {
  T t;
  std::memset(&t, 0, sizeof t);
  return t;
}

// Appends one zero-filled entry per `item` child of `list`, its fields filled by `read`.
template <class T, class Read>
void readList(const XMLElement* list, const char* item, std::vector<T>& out, Read read) {
  for (const XMLElement* e = list->FirstChildElement(item); e; e = e->NextSiblingElement(item)) {
    auto p = zeroed<T>();
    read(e, p);
    out.push_back(p);
  }
}

// Adds the `listName` element to `root` and one `item` child per entry, written by `write`.
template <class T, class Write>
void writeList(XMLElement* root, const char* listName, const char* item,
               const std::vector<T>& entries, Write write) {
  XMLElement* list = root->InsertNewChildElement(listName);
  for (const T& p : entries) write(list->InsertNewChildElement(item), p);
}

}  // namespace

bool PackVersionFile::Load(const std::string& path) {
  // The plain data read: an absolute path from the file system, a relative name from the
  // application package's assets. Never the patch store: this file describes it.
  engine::Data data = engine::FileUtils::getInstance()->getData(path, false);
  if (data.isNull()) return false;
  return LoadFromData(reinterpret_cast<const char*>(data.getBytes()), data.getSize());
}

bool PackVersionFile::LoadFromData(const std::string& text) {
  return LoadFromData(text.data(), text.size());
}

bool PackVersionFile::LoadFromData(const char* bytes, std::size_t length) {
  if (!bytes || length == 0) return false;
  XMLDocument doc;
  if (doc.Parse(bytes, length) != tinyxml2::XML_SUCCESS) {
    engine::log("PackVersionFile: %s", doc.ErrorStr());
    return false;
  }
  return ParseXML(doc);
}

bool PackVersionFile::ParseXML(const XMLDocument& document) {
  const XMLElement* root = document.FirstChildElement();
  if (!root) return false;

  app_version_code = 0;
  app_size = 0;
  pack_level = 0;
  max_version = intAttr(root, "max_version", 0);
  last_end_combined_version = intAttr(root, "last_end_combined_version", 1);
  pack_level = intAttr(root, "pack_level", 0);
  app_version_code = intAttr(root, "app_version_code", 0);
  app_size = intAttr(root, "app_size", 0);
  app_version = textAttr(root, "app_version", "0");
  app_md5 = textAttr(root, "app_md5", "");
  install_time = textAttr(root, "install_time", "");
  update_url = textAttr(root, "update_url", "");

  const XMLElement* list = root->FirstChildElement("PackInfoList");
  if (!list) return false;
  readList(list, "PackInfo", pack_infos, [](const XMLElement* e, PackInfo& p) {
    readInt(e, "version", p.version);
    readText(e, "sub_dir", p.sub_dir);
    readInt(e, "size", p.size);
    readText(e, "md5", p.md5);
  });

  if ((list = root->FirstChildElement("CombinedPackInfoList"))) {
    readList(list, "CombinedPackInfo", combined_pack_infos,
             [](const XMLElement* e, CombinedPackInfo& p) {
               readInt(e, "start_version", p.start_version);
               readInt(e, "end_version", p.end_version);
               readText(e, "sub_dir", p.sub_dir);
               readText(e, "md5", p.md5);
               readInt(e, "size", p.size);
             });
  }

  if ((list = root->FirstChildElement("LevelPackInfoList"))) {
    readList(list, "LevelPackInfo", level_pack_infos, [](const XMLElement* e, LevelPackInfo& p) {
      readInt(e, "level", p.level);
      readText(e, "sub_dir", p.sub_dir);
      readText(e, "md5", p.md5);
      readInt(e, "size", p.size);
    });
  }

  if ((list = root->FirstChildElement("OBBPackList"))) {
    readList(list, "OBBPack", obb_pack_infos, [](const XMLElement* e, OBBPackInfo& p) {
      readText(e, "file", p.file);
      readText(e, "sub_dir", p.sub_dir);
      readText(e, "md5", p.md5);
      readInt(e, "size", p.size);
      p.valid = true;
      e->QueryBoolAttribute("valid", &p.valid);
      readInt(e, "id", p.id);
    });
  }
  return true;
}

namespace {

void buildDocument(const PackVersionFile& f, PackVersionFile::Form form, XMLDocument& doc) {
  const bool server = form == PackVersionFile::kServerForm;
  doc.InsertEndChild(doc.NewDeclaration());
  XMLElement* root = doc.NewElement("PackFile");
  doc.InsertEndChild(root);
  root->SetAttribute("max_version", f.max_version);
  root->SetAttribute("last_end_combined_version", f.last_end_combined_version);
  root->SetAttribute("pack_level", f.pack_level);
  root->SetAttribute("app_version_code", f.app_version_code);
  if (server) root->SetAttribute("app_size", f.app_size);
  root->SetAttribute("app_version", f.app_version.c_str());
  if (server) root->SetAttribute("app_md5", f.app_md5.c_str());
  root->SetAttribute("install_time", f.install_time.c_str());
  if (server) root->SetAttribute("update_url", f.update_url.c_str());

  writeList(root, "PackInfoList", "PackInfo", f.pack_infos,
            [server](XMLElement* e, const PackInfo& p) {
              e->SetAttribute("version", p.version);
              e->SetAttribute("sub_dir", p.sub_dir);
              e->SetAttribute("md5", p.md5);
              if (server) e->SetAttribute("size", p.size);
            });

  writeList(root, "CombinedPackInfoList", "CombinedPackInfo", f.combined_pack_infos,
            [](XMLElement* e, const CombinedPackInfo& p) {
              e->SetAttribute("start_version", p.start_version);
              e->SetAttribute("end_version", p.end_version);
              e->SetAttribute("sub_dir", p.sub_dir);
              e->SetAttribute("md5", p.md5);
              e->SetAttribute("size", p.size);
            });

  if (server && !f.level_pack_infos.empty()) {
    writeList(root, "LevelPackInfoList", "LevelPackInfo", f.level_pack_infos,
              [](XMLElement* e, const LevelPackInfo& p) {
                e->SetAttribute("level", p.level);
                e->SetAttribute("sub_dir", p.sub_dir);
                e->SetAttribute("md5", p.md5);
                e->SetAttribute("size", p.size);
              });
  }

  if (!f.obb_pack_infos.empty()) {
    writeList(root, "OBBPackList", "OBBPack", f.obb_pack_infos,
              [](XMLElement* e, const OBBPackInfo& p) {
                e->SetAttribute("id", p.id);
                e->SetAttribute("file", p.file);
                e->SetAttribute("sub_dir", p.sub_dir);
                e->SetAttribute("md5", p.md5);
                e->SetAttribute("size", p.size);
                e->SetAttribute("valid", p.valid);
              });
  }
}

}  // namespace

bool PackVersionFile::Save(const std::string& path, Form form) const {
  const std::string text = SaveToText(form);
  // The local copy is rewritten after every merged patch; writing it in place would leave a
  // torn document (and a lost update state) behind a full disk or a killed process. The text
  // is written whole and checked (tinyxml2's own file writer ignores failed writes), then
  // renamed over the file.
  const std::string building = path + ".building";
  std::FILE* f = std::fopen(building.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed || std::rename(building.c_str(), path.c_str()) != 0) {
    std::remove(building.c_str());
    return false;
  }
  return true;
}

std::string PackVersionFile::SaveToText(Form form) const {
  XMLDocument doc;
  buildDocument(*this, form, doc);
  tinyxml2::XMLPrinter printer(nullptr, /*compact=*/false);
  doc.Print(&printer);
  return std::string(printer.CStr(), static_cast<std::size_t>(printer.CStrSize() - 1));
}

bool PackVersionFile::GetLatestPack(PackInfo& pack) const {
  if (pack_infos.empty()) return false;
  pack = pack_infos.back();
  return true;
}

bool PackVersionFile::GetPack(int version, PackInfo& pack) const {
  auto it = std::lower_bound(pack_infos.begin(), pack_infos.end(), version,
                             [](const PackInfo& p, int v) { return p.version < v; });
  if (it == pack_infos.end() || it->version != version) return false;
  pack = *it;
  return true;
}

bool PackVersionFile::GetCombinedPackWithStartVer(int start, CombinedPackInfo& pack) const {
  auto it = std::lower_bound(combined_pack_infos.begin(), combined_pack_infos.end(), start,
                             [](const CombinedPackInfo& p, int v) { return p.start_version < v; });
  if (it == combined_pack_infos.end() || it->start_version != start) return false;
  pack = *it;
  return true;
}

bool PackVersionFile::GetLevelPack(int level, LevelPackInfo& pack) const {
  for (const auto& p : level_pack_infos) {
    if (p.level > level) return false;
    if (p.level == level) {
      pack = p;
      return true;
    }
  }
  return false;
}

bool PackVersionFile::GetDiffLevelPacks(int level, std::vector<LevelPackInfo>& packs) const {
  for (const auto& p : level_pack_infos)
    if (p.level > level) packs.push_back(p);
  return true;
}

bool PackVersionFile::GetDiffPacks(int fromVersion, std::vector<DiffPackInfo>& packs) const {
  packs.clear();
  PackInfo latest;
  if (!GetLatestPack(latest)) return false;
  if (fromVersion >= latest.version) return false;

  // 64-bit, so a latest version of INT_MAX or a combined pack ending there cannot overflow.
  // Versions between packs are jumped over rather than probed one by one, so a server file
  // with a huge version number costs no more than one with a small one.
  const int64_t last = latest.version;
  int64_t v = static_cast<int64_t>(fromVersion) + 1;
  while (v <= last) {
    const int version = static_cast<int>(v);
    CombinedPackInfo combined;
    if (GetCombinedPackWithStartVer(version, combined)) {
      packs.emplace_back(combined);
      // A combined pack that ends before it starts still moves forward.
      v = std::max<int64_t>(v, combined.end_version) + 1;
      continue;
    }
    PackInfo single;
    if (GetPack(version, single)) packs.emplace_back(single);

    int64_t next = last + 1;
    auto s = std::upper_bound(pack_infos.begin(), pack_infos.end(), version,
                              [](int x, const PackInfo& p) { return x < p.version; });
    if (s != pack_infos.end()) next = std::min<int64_t>(next, s->version);
    auto c = std::upper_bound(combined_pack_infos.begin(), combined_pack_infos.end(), version,
                              [](int x, const CombinedPackInfo& p) { return x < p.start_version; });
    if (c != combined_pack_infos.end()) next = std::min<int64_t>(next, c->start_version);
    v = std::max(next, v + 1);
  }
  return true;
}

void PackVersionFile::AddDiffPack(const DiffPackInfo& pack) {
  switch (pack.type) {
    case DiffPackInfo::kPack:
      max_version = std::max(max_version, static_cast<int>(pack.pack.version));
      pack_infos.push_back(pack.pack);
      break;
    case DiffPackInfo::kCombined:
      last_end_combined_version =
          std::max(last_end_combined_version, static_cast<int>(pack.combined.end_version));
      max_version = std::max(max_version, static_cast<int>(pack.combined.end_version));
      combined_pack_infos.push_back(pack.combined);
      break;
    case DiffPackInfo::kLevel:
      pack_level = std::max(pack_level, static_cast<int>(pack.level.level));
      level_pack_infos.push_back(pack.level);
      break;
    default:
      break;
  }
}

PackInfo PackVersionFile::AddNewPack() {
  ++max_version;
  auto p = zeroed<PackInfo>();
  p.version = max_version;
  std::snprintf(p.sub_dir, sizeof p.sub_dir, "%d", max_version);
  pack_infos.push_back(p);
  return p;
}

void PackVersionFile::RemoveLastAddPack() {
  --max_version;
  if (!pack_infos.empty()) pack_infos.pop_back();
}

}  // namespace update
