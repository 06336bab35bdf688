/*
 * Checks a particle script or writes it out again, using the particle library's own reader and
 * writer. Both actions go through Load, which parses the text with the reader of the shared
 * ParticleDataManager; check then walks the system, its techniques and their parts to print them,
 * and resave hands the system to SaveScript. RunParticle purges the manager after the action, so
 * work on the parsed system has to end before that.
 */
#include "tools/rrtool/particle_command.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "particle_system/my_particle_system.h"
#include "particle_system/particle_affector.h"
#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_emitter.h"
#include "particle_system/particle_renderer.h"
#include "particle_system/particle_system_reader.h"
#include "particle_system/particle_technique.h"
#include "tools/rrtool/command.h"
#include "tools/rrtool/tool_support.h"

namespace rrtool {
namespace {

using particle_system::MyParticleSystem;
using particle_system::ParticleDataManager;
using particle_system::ParticleTechnique;

const char kUsageText[] =
    "usage: rrtool particle check SCRIPT.xml       techniques, renderer, emitters and affectors\n"
    "                                              with every keyword's value; unknown keywords\n"
    "                                              and types with their element\n"
    "       rrtool particle resave IN.xml OUT.xml  read IN, write it as the game writes scripts\n";

// Parses `path` into a template; problems the game ignores go to `problems` when given.
MyParticleSystem* Load(const char* path, std::vector<std::string>* problems) {
  std::string text;
  if (!readWholeFile(path, text)) {
    fail("particle", std::string("cannot read ") + path);
    return nullptr;
  }
  if (text.empty()) {
    fail("particle", std::string(path) + " is empty (the game shows the empty effect)");
    return nullptr;
  }
  particle_system::ParticleSystemReader* reader =
      ParticleDataManager::SharedParticleDataMgr()->GetReader();
  // The reader is shared and outlives this call, while the lambda holds a pointer to the caller's
  // vector. The reporter is therefore removed right after parsing, before the result is tested, so
  // that no later parse can write through a dead pointer.
  reader->SetReporter([problems](const std::string& element, const std::string& problem) {
    if (problems) problems->push_back(element + ": " + problem);
  });
  MyParticleSystem* s = reader->ParseBuffer(text, path, path);
  reader->SetReporter(nullptr);
  if (!s) fail("particle", std::string(path) + " is not a particle script (see the log line)");
  return s;
}

// Needs only Keywords() and GetAttribute() from T, so the system, techniques, renderers, emitters
// and affectors can all share it.
template <class T>
void PrintKeywords(std::FILE* o, const T* object, const char* indent) {
  for (const std::string& k : object->Keywords()) {
    // Cleared for each keyword, so no text carries over from the one before. A keyword whose
    // GetAttribute returns false is left out of the listing.
    char value[1024] = {0};
    if (object->GetAttribute(k.c_str(), value, sizeof value))
      std::fprintf(o, "%s%s = %s\n", indent, k.c_str(), value);
  }
}

int Check(const char* path) {
  std::vector<std::string> problems;
  MyParticleSystem* s = Load(path, &problems);
  if (!s) return kFailed;
  std::FILE* o = out();
  std::fprintf(o, "%s: %d technique%s\n", path, s->GetNumTechniques(),
               s->GetNumTechniques() == 1 ? "" : "s");
  PrintKeywords(o, s, "  ");
  for (int i = 0; i < s->GetNumTechniques(); ++i) {
    const ParticleTechnique* t = s->GetTechnique(i);
    std::fprintf(o, "technique %d\n", i);
    PrintKeywords(o, t, "  ");
    // A technique may have no renderer, so the pointer is tested before use; its emitters and
    // affectors are listed either way.
    if (const particle_system::ParticleRenderer* r = t->GetRender()) {
      std::fprintf(o, "  renderer \"%s\"\n", r->GetType().c_str());
      PrintKeywords(o, r, "    ");
    } else {
      std::fprintf(o, "  no renderer (the technique does not update)\n");
    }
    for (int e = 0; e < t->GetNumEmitters(); ++e) {
      const particle_system::ParticleEmitter* em = t->GetEmitter(e);
      std::fprintf(o, "  emitter %d \"%s\"\n", e, em->GetType().c_str());
      PrintKeywords(o, em, "    ");
    }
    for (int a = 0; a < t->GetNumAffectors(); ++a) {
      const particle_system::ParticleAffector* af = t->GetAffector(a);
      std::fprintf(o, "  affector %d \"%s\" (weight %u)\n", a, af->GetType().c_str(),
                   af->GetAffectorWeight());
      PrintKeywords(o, af, "    ");
    }
  }
  // Ignored problems do not affect the status: a script that parses ends with kOk even when this
  // prints lines.
  for (const std::string& p : problems) std::fprintf(o, "ignored: %s\n", p.c_str());
  return kOk;
}

int Resave(const char* in, const char* outPath) {
  // With no list to fill, problems the reader ignores are dropped silently here; only check shows
  // them.
  MyParticleSystem* s = Load(in, nullptr);
  if (!s) return kFailed;
  if (!ParticleDataManager::SharedParticleDataMgr()->SaveScript(s, outPath)) {
    fail("particle", std::string("cannot write ") + outPath);
    return kFailed;
  }
  return kOk;
}

}  // namespace

int RunParticle(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsageText, out());
    return kOk;
  }
  int status;
  // argc counts the command name too: "particle check SCRIPT.xml" makes 3, and resave with its two
  // paths makes 4.
  if (argc == 3 && std::strcmp(argv[1], "check") == 0) {
    status = Check(argv[2]);
  } else if (argc == 4 && std::strcmp(argv[1], "resave") == 0) {
    status = Resave(argv[2], argv[3]);
  } else {
    // Returns without the purge below, since no action has run and Load was not called.
    return failUsage("particle", "expected check SCRIPT.xml or resave IN.xml OUT.xml", kUsageText);
  }
  // The status is kept in a variable so that the purge follows failed actions as well as
  // successful ones.
  ParticleDataManager::PurgeParticleDataMgr();
  return status;
}

}  // namespace rrtool
