/*
 * Holds a progress bar's numbers and turns them into what a painter needs. SetPos clamps every
 * position between the lower bound and UpperLimit, and DeltaPos, StepIt and MarqueeTick all end in
 * SetPos. Range setters change the bounds without clamping the stored position or announcing a
 * change. Fraction feeds both Layout, which maps it to pixels, and Text, which rounds it to a
 * percentage.
 */
#include "app/text_progress_model.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

uint32_t TextProgressModel::PackedRange() const {
  // Only the low 16 bits of each bound survive: lower 0 and upper 70000 pack the upper bound as
  // 4464.
  return (static_cast<uint32_t>(lower_) & 0xFFFF) | (static_cast<uint32_t>(upper_) & 0xFFFF) << 16;
}

uint32_t TextProgressModel::SetRange(uint32_t packed) {
  return SetRange32(static_cast<int32_t>(packed & 0xFFFF), static_cast<int32_t>(packed >> 16));
}

uint32_t TextProgressModel::SetRange32(int32_t lower, int32_t upper) {
  uint32_t previous = PackedRange();
  lower_ = lower;
  upper_ = upper;
  return previous;
}

int32_t TextProgressModel::GetRange(bool lower, std::pair<int32_t, int32_t>* both) const {
  if (both != nullptr) *both = {lower_, upper_};
  return lower ? lower_ : upper_;
}

int32_t TextProgressModel::UpperLimit() const {
  if (!marquee_) return upper_;
  // Marquee style lets the position run past the upper bound by the block size: size 20 and upper
  // 100 give floor((120*100+0.5)/100) = 120.
  return static_cast<int32_t>(std::floor(((marqueeSize_ + 100.0) * upper_ + 0.5) / 100.0));
}

int32_t TextProgressModel::SetPos(int32_t position) {
  int32_t previous = position_;
  position_ = std::max(lower_, std::min(position, UpperLimit()));
  Changed();
  return previous;
}

int32_t TextProgressModel::DeltaPos(int32_t amount) { return SetPos(position_ + amount); }

int32_t TextProgressModel::SetStep(int32_t step) { return std::exchange(step_, step); }

int32_t TextProgressModel::StepIt() {
  int64_t p = int64_t{position_} + step_;
  // Wraps by the overshoot instead of clamping, in 64 bits so the sum cannot overflow: range
  // 0..100, position 95 and step 10 give 105, then 0+5 = 5.
  if (p < lower_) p = upper_ - (lower_ - p);
  else if (p > upper_) p = lower_ + (p - upper_);
  return SetPos(static_cast<int32_t>(std::clamp<int64_t>(p, INT32_MIN, INT32_MAX)));
}

uint32_t TextProgressModel::Store(uint32_t& member, uint32_t value) {
  uint32_t previous = std::exchange(member, value);
  Changed();
  return previous;
}

uint32_t TextProgressModel::SetBarColour(uint32_t colour) { return Store(barColour_, colour); }
uint32_t TextProgressModel::SetBackgroundColour(uint32_t colour) { return Store(backgroundColour_, colour); }
uint32_t TextProgressModel::SetTextColour(uint32_t colour) { return Store(textColour_, colour); }
uint32_t TextProgressModel::SetBarTextColour(uint32_t colour) { return Store(barTextColour_, colour); }

bool TextProgressModel::ShowText(bool show) {
  bool previous = std::exchange(showText_, show);
  Changed();
  return previous;
}

int32_t TextProgressModel::SetTextAlign(int32_t align) {
  int32_t previous = std::exchange(align_, align);
  Changed();
  return previous;
}

void TextProgressModel::SetMarqueeSize(int32_t percent) {
  marqueeSize_ = percent;
  Changed();
}

bool TextProgressModel::SetMarquee(bool on, int32_t periodMs) {
  // The text goes off even when the marquee is turned off.
  showText_ = false;
  marquee_ = on;
  period_ = on ? periodMs : 0;
  Changed();
  return on;
}

void TextProgressModel::MarqueeTick() {
  int32_t position = GetPos();
  // Bounces one unit per tick between the lower bound and UpperLimit, turning round at either end.
  if (direction_ > 0 && position >= UpperLimit()) direction_ = -1;
  else if (direction_ < 0 && position <= lower_) direction_ = 1;
  SetPos(position + direction_);
}

double TextProgressModel::Fraction() const {
  if (EmptyRange()) return 0.0;
  return (static_cast<double>(position_) - lower_) / (static_cast<double>(upper_) - lower_);
}

ProgressSpan TextProgressModel::Layout(int32_t length) const {
  if (EmptyRange() || length <= 0) return {};
  auto cut = [length](int64_t x) { return static_cast<int32_t>(std::clamp<int64_t>(x, 0, length)); };
  int64_t end = static_cast<int64_t>(Fraction() * length);
  if (!marquee_) return {0, cut(end)};
  // The block is marqueeSize_ percent of the length, rounded: size 20 and length 200 give 40, so
  // position 50 of 0..100 draws [60, 100).
  int64_t block = (int64_t{marqueeSize_} * length + 50) / 100;
  return {cut(end - block), cut(end)};
}

std::string TextProgressModel::Text(const std::string& windowText) const {
  if (!showText_) return windowText;
  // A fraction of 0.456 becomes lround(45.6) = 46, shown as 46%.
  return fmt::format("{}%", static_cast<int>(std::lround(Fraction() * 100.0)));
}
