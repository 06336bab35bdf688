// Reference counting for engine objects.
//
// A Ref starts with a count of 1 owned by its creator. retain() adds an owner, release() drops
// one and deletes the object at zero. autorelease() hands the creator's reference to the
// current autorelease pool, which releases it when the pool is drained (once per frame, by the
// director). Main thread only.
#pragma once

namespace engine {

class Ref {
 public:
  virtual ~Ref();

  void retain();
  void release();
  Ref* autorelease();
  unsigned int getReferenceCount() const { return reference_count_; }

  // Identity of the object for the script side (0 while no script holds it).
  int script_id = 0;

 protected:
  Ref();

 private:
  unsigned int reference_count_;
};

// Release helpers for members that may be null.
template <typename T>
inline void safeRelease(T*& p) {
  if (p) {
    p->release();
    p = nullptr;
  }
}

}  // namespace engine
