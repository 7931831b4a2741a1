#pragma once
// The state of a progress bar that paints its own percentage text, and what its messages
// do to it: range, position (clamped), step (wrapping round the range), colours, text and
// marquee. No drawing here: the painter reads Layout() and the colours. Every setter
// stores its value first and only then announces the change, so a repaint it causes
// already shows the new value.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

// A colour left at this value is the matching system colour.
inline constexpr uint32_t kDefaultColourMarker = 0xFF000000;

// The system colours behind the default marker (0x00BBGGRR).
struct SystemColours {
  uint32_t highlight = 0xD77800;   // the bar
  uint32_t buttonFace = 0xF0F0F0;  // the background
  uint32_t windowText = 0x000000;  // text over the empty part
  uint32_t window = 0xFFFFFF;      // text over the bar
};

enum TextAlign : int32_t {
  TEXT_ALIGN_LEFT = 0,
  TEXT_ALIGN_CENTRE = 1,
  TEXT_ALIGN_RIGHT = 2,
};

// Where the bar lies along the control, in pixels from its start: [begin, end).
// Before begin and from end on is the empty part.
struct ProgressSpan {
  int32_t begin = 0;
  int32_t end = 0;
  bool operator==(const ProgressSpan&) const = default;
};

class TextProgressModel {
 public:
  explicit TextProgressModel(SystemColours system = {}) : system_(system) {}

  // Called after every change that shows (the owner repaints).
  void SetChangedCallback(std::function<void()> changed) { changed_ = std::move(changed); }

  // Range: bounds packed as lower | upper << 16 (both unsigned 16-bit); each range setter
  // returns the previous bounds packed the same way. They do not repaint.
  uint32_t SetRange(uint32_t packed);
  uint32_t SetRange32(int32_t lower, int32_t upper);
  // The lower (true) or upper bound; fills *both when given.
  int32_t GetRange(bool lower, std::pair<int32_t, int32_t>* both = nullptr) const;

  // Position setters return the previous position.
  int32_t SetPos(int32_t position);
  int32_t DeltaPos(int32_t amount);
  int32_t SetStep(int32_t step);  // the previous step
  int32_t StepIt();
  int32_t GetPos() const { return position_; }
  // The highest position: the upper bound, or beyond it by the marquee size in marquee style.
  int32_t UpperLimit() const;

  // Colour setters return the previous value as stored; getters resolve the default marker.
  uint32_t SetBarColour(uint32_t colour);
  uint32_t SetBackgroundColour(uint32_t colour);
  uint32_t SetTextColour(uint32_t colour);
  uint32_t SetBarTextColour(uint32_t colour);
  uint32_t BarColour() const { return Resolve(barColour_, system_.highlight); }
  uint32_t BackgroundColour() const { return Resolve(backgroundColour_, system_.buttonFace); }
  uint32_t TextColour() const { return Resolve(textColour_, system_.windowText); }
  uint32_t BarTextColour() const { return Resolve(barTextColour_, system_.window); }

  bool ShowText(bool show);          // the previous setting
  int32_t SetTextAlign(int32_t align);  // the previous alignment
  int32_t TextAlign() const { return align_; }
  void SetMarqueeSize(int32_t percent);

  // Marquee style on or off (text off either way); returns `on`. The owner runs a timer of
  // Period() milliseconds while Marquee() and calls MarqueeTick on each tick.
  bool SetMarquee(bool on, int32_t periodMs);
  bool Marquee() const { return marquee_; }
  int32_t Period() const { return period_; }
  void MarqueeTick();

  // Vertical style: the bar grows from the bottom and the text runs upward.
  void SetVertical(bool vertical) {
    vertical_ = vertical;
    Changed();
  }
  bool Vertical() const { return vertical_; }

  // Nothing is drawn while the lower bound is not below the upper one.
  bool EmptyRange() const { return lower_ >= upper_; }
  // How far the position is through the range (may pass 1 in marquee style).
  double Fraction() const;
  // The bar (or the marquee block) along a control `length` pixels long.
  ProgressSpan Layout(int32_t length) const;
  // The text to draw: "%d%%" of the rounded percentage when the text is on, else windowText.
  std::string Text(const std::string& windowText = {}) const;

 private:
  static uint32_t Resolve(uint32_t colour, uint32_t system) {
    return colour == kDefaultColourMarker ? system : colour;
  }
  uint32_t PackedRange() const;
  uint32_t Store(uint32_t& member, uint32_t value);
  void Changed() const {
    if (changed_) changed_();
  }

  SystemColours system_;
  std::function<void()> changed_;
  bool showText_ = true;
  uint32_t barColour_ = kDefaultColourMarker;
  uint32_t backgroundColour_ = kDefaultColourMarker;
  uint32_t textColour_ = kDefaultColourMarker;
  uint32_t barTextColour_ = kDefaultColourMarker;
  int32_t align_ = TEXT_ALIGN_CENTRE;
  int32_t position_ = 0;
  int32_t step_ = 10;
  int32_t lower_ = 0;
  int32_t upper_ = 100;
  int32_t marqueeSize_ = 20;
  bool marquee_ = false;
  bool vertical_ = false;
  int32_t period_ = 0;
  // Kept per bar: bars never share a marquee, so one bar's turn must not turn another.
  int32_t direction_ = 1;
};
