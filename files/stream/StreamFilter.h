#pragma once
// The common part of the streams that wrap another stream (the next
// stream): a reference to it taken on construction and dropped on
// destruction, and the answers of Cast. The filters here are the plain
// form, whose own reference counting does nothing.
#include "files/stream/IStrm.h"

namespace bh {

class StreamFilter : public IStrm {
 public:
  StreamFilter(const StreamFilter&) = delete;
  StreamFilter& operator=(const StreamFilter&) = delete;

  void* Cast(InterfaceId id) override {
    if (id == IStrm::kId) return static_cast<IStrm*>(this);
    if (id == IObj::kId) return static_cast<IObj*>(this);
    return nullptr;
  }
  void AddRef() override {}
  void Release() override {}

 protected:
  explicit StreamFilter(IStrm& next) : next_(next) { next_.AddRef(); }
  virtual ~StreamFilter() { next_.Release(); }

  IStrm& next_;
};

}  // namespace bh
