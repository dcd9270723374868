// Engine internals of the renderer (namespace detail): a linked GL program, and uniform setters by location. Each
// program's user looks its uniform locations up once, when it makes the program, and sets them by location after.
// Made and used with the context current.
#pragma once

#include <epoxy/gl.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace platform::render::detail {

class GLProgram {
public:
    struct Stages {
        std::string vertex, tessControl, tessEvaluation, fragment;
        // Outputs of the last vertex stage that transform feedback records, interleaved in this order.
        std::vector<std::string> feedback;
    };
    // Compiles and links; std::runtime_error with the driver's log when that fails (a fault of ours, not of input).
    explicit GLProgram(const Stages& stages);
    ~GLProgram();
    GLProgram(const GLProgram&) = delete;
    GLProgram& operator=(const GLProgram&) = delete;

    GLuint id() const { return program_; }
    void use() const { glUseProgram(program_); }
    // The location of an active uniform; -1 when the program has none of that name (setting it is then a no-op, as
    // in GL).
    GLint uniform(const std::string& name) const { return glGetUniformLocation(program_, name.c_str()); }

private:
    GLuint program_ = 0;
};

// Setting uniforms of the program in use.
inline void setUniform(GLint location, int value) {
    glUniform1i(location, value);
}
inline void setUniform(GLint location, float value) {
    glUniform1f(location, value);
}
inline void setUniform(GLint location, float x, float y, float z) {
    glUniform3f(location, x, y, z);
}
inline void setUniform(GLint location, float x, float y, float z, float w) {
    glUniform4f(location, x, y, z, w);
}
inline void setMatrix3(GLint location, const float* m) {
    glUniformMatrix3fv(location, 1, GL_FALSE, m);
}
inline void setMatrix4(GLint location, const float* m) {
    glUniformMatrix4fv(location, 1, GL_FALSE, m);
}

} // namespace platform::render::detail
