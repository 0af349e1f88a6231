// The CPU time render objects spend in their update and draw calls, measured only while a
// meter is installed (the player's --fps); without one each call costs a single test.
#pragma once

class DS_ABObj;

namespace vellumine {

class RenderCostMeter {
 public:
  virtual ~RenderCostMeter() = default;
  // The clock the calls are measured with, in seconds.
  virtual double Now() = 0;
  virtual void Add(const DS_ABObj& object, double seconds) = 0;
};

// The installed meter; null when nobody asks for the costs.
inline RenderCostMeter* CurrentRenderCostMeter = nullptr;

// Measures the call made while it lives and books it to the object.
class MeasuredCall {
 public:
  explicit MeasuredCall(const DS_ABObj& object) : meter_(CurrentRenderCostMeter), object_(object) {
    if (meter_) start_ = meter_->Now();
  }
  ~MeasuredCall() {
    if (meter_) meter_->Add(object_, meter_->Now() - start_);
  }
  MeasuredCall(const MeasuredCall&) = delete;
  MeasuredCall& operator=(const MeasuredCall&) = delete;

 private:
  RenderCostMeter* meter_;
  const DS_ABObj& object_;
  double start_ = 0;
};

}  // namespace vellumine
