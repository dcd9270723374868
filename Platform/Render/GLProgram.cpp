#include "Platform/Render/GLProgram.h"

#include <algorithm>
#include <vector>

namespace platform::render::detail {

namespace {

GLuint compile(GLenum type, const std::string& source) {
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        std::vector<char> log(static_cast<std::size_t>(std::max(length, 1)));
        glGetShaderInfoLog(shader, length, nullptr, log.data());
        glDeleteShader(shader);
        throw std::runtime_error("shader compilation failed: " + std::string(log.data()));
    }
    return shader;
}

} // namespace

GLProgram::GLProgram(const Stages& stages) {
    std::vector<GLuint> shaders;
    auto cleanUp = [&] {
        for (GLuint s : shaders)
            glDeleteShader(s);
    };
    try {
        shaders.push_back(compile(GL_VERTEX_SHADER, stages.vertex));
        if (!stages.tessControl.empty()) shaders.push_back(compile(GL_TESS_CONTROL_SHADER, stages.tessControl));
        if (!stages.tessEvaluation.empty()) {
            shaders.push_back(compile(GL_TESS_EVALUATION_SHADER, stages.tessEvaluation));
        }
        shaders.push_back(compile(GL_FRAGMENT_SHADER, stages.fragment));
    } catch (...) {
        cleanUp();
        throw;
    }
    program_ = glCreateProgram();
    for (GLuint s : shaders)
        glAttachShader(program_, s);
    if (!stages.feedback.empty()) {
        std::vector<const char*> names;
        for (const std::string& name : stages.feedback)
            names.push_back(name.c_str());
        glTransformFeedbackVaryings(program_, static_cast<GLsizei>(names.size()), names.data(), GL_INTERLEAVED_ATTRIBS);
    }
    glLinkProgram(program_);
    cleanUp();
    GLint ok = GL_FALSE;
    glGetProgramiv(program_, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetProgramiv(program_, GL_INFO_LOG_LENGTH, &length);
        std::vector<char> log(static_cast<std::size_t>(std::max(length, 1)));
        glGetProgramInfoLog(program_, length, nullptr, log.data());
        glDeleteProgram(program_);
        program_ = 0;
        throw std::runtime_error("program link failed: " + std::string(log.data()));
    }
}

GLProgram::~GLProgram() {
    if (program_) glDeleteProgram(program_);
}

} // namespace platform::render::detail
