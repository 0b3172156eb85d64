/*
 * Builds a GL program from two source texts and ties it to the context that was current at the
 * time. Both stages must compile before linking, and each failure path releases what was created
 * so far.
 */
#include "platform/render/shader.h"

#include <epoxy/gl.h>

#include <vector>

#include "platform/core/log.h"
#include "platform/render/gl_context.h"

namespace engine::render {
namespace {
// The compiler's or linker's message for a shader or program object.
template <class GetIv, class GetLog>
std::string InfoLog(GLuint object, GetIv getIv, GetLog getLog) {
  // The reported length includes the terminator and is 0 without a log; the one zeroed byte then
  // yields an empty string.
  GLint n = 0;
  getIv(object, GL_INFO_LOG_LENGTH, &n);
  std::vector<char> buffer(size_t(n > 1 ? n : 1));
  getLog(object, GLsizei(buffer.size()), nullptr, buffer.data());
  return buffer.data();
}

GLuint Compile(GLenum kind, std::string_view source, std::string* log) {
  GLuint s = glCreateShader(kind);
  const char* text = source.data();
  // The explicit length lets the view lack a terminating zero.
  GLint length = GLint(source.size());
  glShaderSource(s, 1, &text, &length);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    *log = InfoLog(s, glGetShaderiv, glGetShaderInfoLog);
    glDeleteShader(s);
    return 0;
  }
  return s;
}
}  // namespace

Shader::~Shader() {
  // Program names belong to a context, so under another one this number could denote an unrelated
  // program.
  if (program_ && context_ == GlContext::Current()) glDeleteProgram(program_);
}

bool Shader::Build(std::string_view name, std::string_view vertex, std::string_view fragment, std::string* error) {
  std::string log;
  GLuint vs = Compile(GL_VERTEX_SHADER, vertex, &log);
  if (!vs) {
    if (error) *error = Str("shader \"", name, "\": vertex stage: ", log);
    return false;
  }
  GLuint fs = Compile(GL_FRAGMENT_SHADER, fragment, &log);
  if (!fs) {
    glDeleteShader(vs);
    if (error) *error = Str("shader \"", name, "\": fragment stage: ", log);
    return false;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glLinkProgram(p);
  // While attached, the shaders are only marked for deletion; they go away with the program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    if (error) *error = Str("shader \"", name, "\": link: ", InfoLog(p, glGetProgramiv, glGetProgramInfoLog));
    glDeleteProgram(p);
    return false;
  }
  // Stored only after a successful link, so a failed build leaves the members unchanged.
  program_ = p;
  context_ = GlContext::Current();
  return true;
}

void Shader::Use() const {
  glUseProgram(program_);
}
// Gives -1 for a name that is absent or optimized away, which glUniform calls silently ignore.
int Shader::Uniform(const char* name) const {
  return glGetUniformLocation(program_, name);
}

}  // namespace engine::render
