/*
 * Serves scripted answers to the port's output-queue probe, one answer per look; each answer may
 * also raise the stop flag.
 */
#include "support/scripted_output_queue.h"

#include <algorithm>
#include <utility>

void ScriptedOutputQueue::Play(std::vector<OutputQueueAnswer> answers) {
  answers_ = std::move(answers);
  looks_ = 0;
}

OutputQueueProbe ScriptedOutputQueue::Probe() {
  return [this](size_t* queued) { return Look(queued); };
}

int ScriptedOutputQueue::Look(size_t* queued) {
  const OutputQueueAnswer answer =
      answers_.empty() ? OutputQueueAnswer{} : answers_[std::min(looks_, answers_.size() - 1)];
  ++looks_;
  if (answer.stop) *stop_ = true;
  *queued = answer.queued;
  return answer.error;
}
