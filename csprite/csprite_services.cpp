/*
 * Ties the decoder and the csprite registry to the director's scheduler, and unties them again.
 */
#include "csprite/csprite_services.h"

#include "csprite/res_csprite_manager.h"
#include "csprite/tex_decoder.h"
#include "engine/base/director.h"
#include "engine/base/scheduler.h"

namespace csprite {

namespace {
// The scheduler used at start, kept so that stop unschedules from the same one. Null while nothing
// is scheduled.
engine::Scheduler* g_scheduler = nullptr;
}  // namespace

void startCspriteServices() {
  TexDecoder* decoder = TexDecoder::sharedTexDecoder();
  decoder->Start();
  ResCspriteManager* registry = sharedResCspriteManger();
  g_scheduler = engine::Director::getInstance()->getScheduler();
  g_scheduler->scheduleUpdate(registry, engine::Scheduler::kPrioritySystem, false,
                              [registry](float dt) { registry->update(dt); });
  g_scheduler->scheduleUpdate(decoder, engine::Scheduler::kPrioritySystem, false,
                              [decoder](float dt) { decoder->update(dt); });
}

// The updates are unscheduled before the worker stops. A repeated call finds g_scheduler null and
// skips that part.
void stopCspriteServices() {
  if (g_scheduler) {
    if (ResCspriteManager::hasInstance()) g_scheduler->unscheduleUpdate(sharedResCspriteManger());
    if (TexDecoder::hasInstance()) g_scheduler->unscheduleUpdate(TexDecoder::sharedTexDecoder());
    g_scheduler = nullptr;
  }
  if (TexDecoder::hasInstance()) TexDecoder::sharedTexDecoder()->Stop();
}

}  // namespace csprite
