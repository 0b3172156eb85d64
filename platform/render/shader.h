#pragma once
// Shader: one linked GL program from vertex and fragment sources (GLSL 330 core).
#include <cstdint>
#include <string>
#include <string_view>

namespace engine::render {

class Shader {
 public:
  Shader() = default;
  ~Shader();
  Shader(const Shader&) = delete;
  Shader& operator=(const Shader&) = delete;

  // Compiles and links; false with the compiler's log in `error`.
  bool Build(std::string_view name, std::string_view vertex, std::string_view fragment, std::string* error);
  bool valid() const { return program_ != 0; }
  void Use() const;
  int Uniform(const char* name) const;
  uint32_t program() const { return program_; }

 private:
  uint32_t program_ = 0;
  uint64_t context_ = 0;
};

}  // namespace engine::render
