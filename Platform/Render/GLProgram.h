// A linked GL program with its uniform locations looked up once by name. Made and used with the context current.
#pragma once

#include <epoxy/gl.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace platform::render {

class GLProgram {
public:
    struct Stages {
        std::string vertex, tessControl, tessEvaluation, fragment;
    };
    // Compiles and links; std::runtime_error with the driver's log when that fails (a fault of ours, not of input).
    explicit GLProgram(const Stages& stages);
    ~GLProgram();
    GLProgram(const GLProgram&) = delete;
    GLProgram& operator=(const GLProgram&) = delete;

    GLuint id() const { return program_; }
    void use() const { glUseProgram(program_); }
    // -1 when the program has no such active uniform (setting it is then a no-op, as in GL).
    GLint location(const std::string& name);

    void set(const std::string& name, int value) { glUniform1i(location(name), value); }
    void set(const std::string& name, float value) { glUniform1f(location(name), value); }
    void set(const std::string& name, float x, float y, float z) { glUniform3f(location(name), x, y, z); }
    void set(const std::string& name, float x, float y, float z, float w) { glUniform4f(location(name), x, y, z, w); }
    void setMatrix4(const std::string& name, const float* m) { glUniformMatrix4fv(location(name), 1, GL_FALSE, m); }
    void setMatrix3(const std::string& name, const float* m) { glUniformMatrix3fv(location(name), 1, GL_FALSE, m); }

private:
    GLuint program_ = 0;
    std::map<std::string, GLint> locations_;
};

} // namespace platform::render
