#include "value/shared_string.h"

#include <cstring>
#include <new>

namespace quorvin {

SharedString::SharedString(std::string_view text) {
  if (text.empty()) return;
  void* block = ::operator new(sizeof(Rep) + text.size());
  rep_ = new (block) Rep{{1}, text.size()};
  std::memcpy(reinterpret_cast<char*>(rep_ + 1), text.data(), text.size());
}

void SharedString::release() noexcept {
  if (!rep_) return;
  // acq_rel: the thread that frees the buffer must see every other holder's reads done.
  if (rep_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    rep_->~Rep();
    ::operator delete(static_cast<void*>(rep_));
  }
  rep_ = nullptr;
}

}  // namespace quorvin
