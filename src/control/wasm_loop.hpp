// In the browser, native code is WebAssembly: a word's own code (control/translation.hpp) as a
// module of one function over the machine's own memory, instantiated beside the running one and
// called through its function table, as the x86-64 code is called elsewhere.
#pragma once

#include "control/native.hpp"
#include "control/translation.hpp"

namespace mpsim {

class wasm_loop {
 public:
  explicit wasm_loop(const word_code& code);
  ~wasm_loop();
  wasm_loop(const wasm_loop&) = delete;
  wasm_loop& operator=(const wasm_loop&) = delete;

  // The code, or nullptr where the browser would not make it.
  native_loop entry() const { return entry_; }

 private:
  native_loop entry_ = nullptr;
  int index_ = 0;  // in the function table; 0: none
};

}  // namespace mpsim
