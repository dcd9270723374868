// lumatex-thumbnailer as the desktop runs it: the command of the build tree's .thumbnailer entry with %s, %u and %o
// filled in as a thumbnail factory fills them, run in the factory's sandbox (read-only /usr with the loader's cache
// and the alternatives links of /etc, a private /dev without GPU nodes, /proc, no network, the build tree read-only,
// only the output folder writable, no DISPLAY, WAYLAND_DISPLAY or HOME). Its PNGs are read by pngcheck and libpng's
// strict decoder, not by our own reader.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/ImageConversions.h"
#include "Platform/Imaging/tests/IndependentPNGReaders.h"
#include "Platform/Scene/Transform.h"
#include "Platform/Scene/URL.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using platform::imaging::testing::independentReadersAcceptPNG;
using platform::imaging::testing::strictLibpngDecodes;
using platform::imaging::testing::StrictPNG;

// The build tree has the layout of an installation, with bin/ and share/ side by side; the entry,
// the example and the program are all taken from it. It must stay defined before example, which is
// built from it when the file's statics are initialized in order.
const fs::path buildTree = LUMATEX_BINARY_DIR;
const fs::path example = buildTree / "share/lumatex/Examples/Example.pbr";

// The status stays -1 when the command could not be started at all, which no exit status or signal
// can produce.
struct Outcome {
    int status = -1;
    std::string errors;
};

// Runs the command with exactly that environment; its stderr is kept.
Outcome spawn(const std::vector<std::string>& command, const std::vector<std::string>& environment,
              const fs::path& errorsFile) {
    // The pointers borrow the strings of command and environment, so both must stay unchanged
    // until the child is started. Each array ends with a null pointer, as exec requires.
    std::vector<char*> argv, envp;
    for (const auto& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC drops the text of the run before, so one errors file can serve run after run. The
    // file is opened in the child before the program starts, and so outside any sandbox the
    // command sets up.
    posix_spawn_file_actions_addopen(&actions, 2, errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // What the program prints on stdout is thrown away and cannot blur the count of lines on
    // stderr.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    Outcome run;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) return run;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The errors file is read only after the child has ended, when its text is complete.
    waitpid(pid, &status, 0);
    // A death by signal is reported as a shell does it: SIGABRT, signal 6, gives 134. A crash can
    // therefore pass neither for success nor for the plain status 1 that saysWhyInOneLine() asks
    // for.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(errorsFile);
    run.errors.assign(std::istreambuf_iterator<char>(in), {});
    return run;
}

// The keys of the entry's main group.
std::map<std::string, std::string> thumbnailerEntry() {
    std::map<std::string, std::string> keys;
    std::ifstream in(buildTree / "share/thumbnailers/lumatex.thumbnailer");
    std::string line;
    bool main = false;
    while (std::getline(in, line)) {
        // Each group header switches the flag on or off, so keys of any other group in the file
        // are passed over.
        if (line.starts_with('[')) main = line == "[Thumbnailer Entry]";
        // The line is split at its first "=", so a value may contain further ones:
        // "Exec=lumatex-thumbnailer -s %s %u %o" gives the key "Exec" and all the rest as its
        // value. If the file is missing the map stays empty, and the callers' at() throws.
        if (const auto equals = line.find('='); main && equals != std::string::npos)
            keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return keys;
}

// Whether bubblewrap can make its namespaces here (some containers forbid them).
bool sandboxWorks() {
    // The probe runs once per process, on the first call, and its answer is kept: SetUp() and
    // runAsTheDesktop() both ask, for test after test. The process id in the file name keeps test
    // programs running side by side apart.
    static const bool works = [] {
        const fs::path errors = fs::temp_directory_path() / ("bwrap-probe-" + std::to_string(getpid()));
        // The smallest sandbox that still needs the namespaces: the whole file system read-only
        // around "true". A missing bwrap gives a nonzero status as well, so it also counts as no
        // sandbox.
        const Outcome run =
            spawn({"bwrap", "--ro-bind", "/", "/", "--unshare-all", "true"}, {"PATH=/usr/bin:/bin"}, errors);
        fs::remove(errors);
        return run.status == 0;
    }();
    return works;
}

std::string fileURI(const fs::path& path) {
    // Made absolute first, because a file URI has no form for a relative path.
    return platform::scene::URL::fileURL(fs::absolute(path)).absoluteString();
}

// The program itself ran and said why it failed, in one line of its own.
bool saysWhyInOneLine(const Outcome& run) {
    // The prefix tells the program's own complaint from one by bwrap or the loader, which can also
    // end with status 1. Exactly one newline means that no library warning came along with it.
    return run.status == 1 && run.errors.starts_with("lumatex-thumbnailer: ") &&
           std::count(run.errors.begin(), run.errors.end(), '\n') == 1;
}

// The documents are made once for the whole suite and shared, while each test gets an empty output
// folder of its own. All of it lies under root_, which carries the process id, so that two runs of
// the suite do not disturb each other.
class Thumbnailer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // This has to come first: fixtures(), and through it makeFixtures(), dereferences root_.
        root_ = new fs::path(fs::temp_directory_path() / ("lumatex-thumbnailer-tests-" + std::to_string(getpid())));
        fs::remove_all(*root_);
        fs::create_directories(fixtures());
        makeFixtures();
    }
    static void TearDownTestSuite() {
        fs::remove_all(*root_);
        delete root_;
    }
    void SetUp() override {
        // Named after the running test, so outputFiles() sees what this test's runs left and
        // nothing from another test.
        output_ = *root_ / ("out-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(output_);
        fs::create_directories(output_);
        if (!sandboxWorks())
            std::fprintf(stderr, "bubblewrap cannot make namespaces here: the thumbnailer runs without the "
                                 "sandbox layer\n");
    }

    static fs::path fixtures() { return *root_ / "fixtures"; }

    // Four flat quadrants: red, green / blue, white.
    static platform::imaging::BitmapPtr quadrants(int side) {
        // The cast comes first so that the whole product is computed in std::size_t and not in
        // int.
        std::vector<std::uint8_t> pixels(std::size_t(side) * side * 4);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                // The lower half adds 2 and the right half adds 1. With a side of 64, the pixel x
                // = 40, y = 10 gives 0 + 1, green, and x = 10, y = 40 gives 2 + 0, blue.
                const int q = (y < side / 2 ? 0 : 2) + (x < side / 2 ? 0 : 1);
                static const std::uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
                std::uint8_t* p = &pixels[(std::size_t(y) * side + x) * 4];
                p[0] = colours[q][0], p[1] = colours[q][1], p[2] = colours[q][2], p[3] = 255;
            }
        return platform::imaging::Bitmap::make(side, side, 4, platform::imaging::ComponentType::UInt8,
                                               platform::imaging::ColorModel::sRGB, std::move(pixels));
    }

    // The example with another stored camera, and a package of it whose first scene stores the quadrants.
    static void makeFixtures() {
        for (const auto& [name, x] : std::vector<std::pair<std::string, double>>{{"near.pbr", -2.4}, {"far.pbr", -6}}) {
            // Read afresh in each pass, so the second document does not inherit the first one's
            // camera. The two differ in the camera's x alone, -2.4 against -6, and a difference
            // between their pictures can come from nothing else.
            surfkit::Configuration configuration = surfkit::Configuration::readFile(example);
            const auto camera = platform::scene::Transform::rotation(-1.5707963267948966, 0, 1, 0) *
                                platform::scene::Transform::translation(x, 0.5, 0);
            configuration.setSetting(surfkit::PBRProperty::withString(platform::scene::transformString(camera)),
                                     surfkit::PBRConfigurationSetting::SettingKey::cameraTransform);
            platform::foundation::writeFileAtomically(fixtures() / name, configuration.encodedText(true));
        }
        surfkit::Configuration configuration = surfkit::Configuration::readFile(example);
        const std::string material = configuration.currentMaterialName().value_or("Material");
        // The configuration stores only the name of the picture. The PNG written into the package
        // below must have exactly this name, or the thumbnail would not be found.
        configuration.setThumbnail("Stored_thumbnail.png", material);
        const fs::path package = fixtures() / "Stored.pbrp";
        fs::create_directories(package);
        platform::foundation::writeFileAtomically(package / surfkit::PBRDocument::ConfigurationFileName,
                                                  configuration.encodedText(true));
        // ASSERT is possible because this function returns void; a failure leaves it at once,
        // before the broken inputs are written.
        ASSERT_TRUE(platform::imaging::pngWrite(quadrants(64), package / "Stored_thumbnail.png"));
        // Broken inputs.
        platform::foundation::writeFileAtomically(fixtures() / "corrupt.pbr", std::string_view("{\"materials\": [1"));
        // Well-formed JSON of the wrong shape, an array where a document is an object;
        // corrupt.pbr, by contrast, breaks off in the middle of its JSON.
        platform::foundation::writeFileAtomically(fixtures() / "foreign.pbr", std::string_view("[\"not\", \"ours\"]"));
        // The name says package but there is no folder behind it, so the configuration inside
        // cannot be opened.
        platform::foundation::writeFileAtomically(fixtures() / "file.pbrp", std::string_view("a file, not a folder"));
        const fs::path broken = fixtures() / "Broken.pbrp";
        fs::create_directories(broken);
        // The reverse case: a real folder with a configuration file of the right name, whose
        // content does not parse.
        platform::foundation::writeFileAtomically(broken / surfkit::PBRDocument::ConfigurationFileName,
                                                  std::string_view("not json"));
        platform::foundation::MainQueue::drain();
    }

    // The entry's command with %s, %u and %o filled in, in the factory's sandbox when bubblewrap works here.
    Outcome runAsTheDesktop(const std::string& size, const fs::path& input, const fs::path& outputFile,
                            const std::vector<std::string>& extraEnvironment = {}) {
        const auto entry = thumbnailerEntry();
        std::vector<std::string> command;
        std::istringstream words(entry.at("Exec"));
        // The command is split at blanks before the codes are filled in, so a path with a blank in
        // it remains one argument. For size 256 the words become "lumatex-thumbnailer", "-s",
        // "256", the input's URI and the output's path. A code is replaced only where it is a
        // whole word.
        for (std::string word; words >> word;) {
            if (word == "%s") word = size;
            if (word == "%u") word = fileURI(input);
            if (word == "%o") word = outputFile.string();
            command.push_back(word);
        }
        // The build tree's bin/ leads the PATH because the entry names the program without a
        // folder. HOME, DISPLAY and WAYLAND_DISPLAY are absent, and a test's extra variables are
        // appended after these.
        std::vector<std::string> environment{"PATH=" + (buildTree / "bin").string() + ":/usr/bin:/bin",
                                             "QT_QPA_PLATFORM=offscreen"};
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        if (sandboxWorks()) {
            // bwrap carries out its file system options in the order given, so /usr is bound
            // before the links that lead into it. The "-try" forms skip a source that this system
            // does not have. The build tree, the fixtures and the output folder appear at the same
            // paths inside as outside, so the arguments filled in above hold in both cases; the
            // rest of root_ cannot be seen from inside.
            std::vector<std::string> sandbox{"bwrap",
                                             "--ro-bind",
                                             "/usr",
                                             "/usr",
                                             "--symlink",
                                             "usr/lib",
                                             "/lib",
                                             "--symlink",
                                             "usr/lib64",
                                             "/lib64",
                                             "--symlink",
                                             "usr/bin",
                                             "/bin",
                                             "--ro-bind-try",
                                             "/etc/ld.so.cache",
                                             "/etc/ld.so.cache",
                                             "--ro-bind-try",
                                             "/etc/alternatives",
                                             "/etc/alternatives",
                                             "--proc",
                                             "/proc",
                                             "--dev",
                                             "/dev",
                                             "--unshare-all",
                                             "--die-with-parent",
                                             "--ro-bind",
                                             buildTree.string(),
                                             buildTree.string(),
                                             "--ro-bind",
                                             fixtures().string(),
                                             fixtures().string(),
                                             "--bind",
                                             output_.string(),
                                             output_.string(),
                                             "--clearenv"};
            // These options follow --clearenv, which would otherwise wipe them out again. Each
            // variable is split at its first "=", so a value may contain more of them.
            for (const auto& variable : environment) {
                const auto equals = variable.find('=');
                sandbox.insert(sandbox.end(), {"--setenv", variable.substr(0, equals), variable.substr(equals + 1)});
            }
            // Ends bwrap's own options: what follows is the command to run inside.
            sandbox.push_back("--");
            // Without a working sandbox the command remains as the entry gives it, and the
            // environment reaches the program through spawn() alone.
            command.insert(command.begin(), sandbox.begin(), sandbox.end());
        }
        // The errors file lies beside the output folder and not in it, so that outputFiles() does
        // not count it.
        return spawn(command, environment, *root_ / "stderr.txt");
    }

    // What the output folder holds besides nothing.
    std::set<std::string> outputFiles() const {
        // Every name directly in the folder is taken, so a temporary file left behind by an
        // unfinished write would show up as well as the output itself.
        std::set<std::string> names;
        for (const auto& item : fs::directory_iterator(output_))
            names.insert(item.path().filename().string());
        return names;
    }

    // The thumbnail the run wrote, as libpng decodes it after pngcheck and libpng accept the file.
    StrictPNG writtenPNG(const fs::path& file) {
        StrictPNG image;
        // EXPECT and not ASSERT, since gtest's ASSERT can only be used in a function returning
        // void. After a failure the caller still gets an image, so the tests assert its width and
        // height before they read single pixels.
        EXPECT_TRUE(independentReadersAcceptPNG(file));
        const auto bytes = platform::foundation::readFileBytes(file);
        EXPECT_TRUE(strictLibpngDecodes(bytes, &image));
        return image;
    }

    static std::array<int, 4> pixel(const StrictPNG& image, int x, int y) {
        // Alpha starts at 255, so a pixel of a PNG without an alpha channel reads as opaque and
        // compares with RGBA values. The caller keeps x and y inside the image; they are not
        // checked here.
        std::array<int, 4> p{0, 0, 0, 255};
        for (int c = 0; c < image.channels && c < 4; ++c)
            p[std::size_t(c)] = image.pixels[std::size_t(y) * image.rowBytes + std::size_t(x) * image.channels + c];
        return p;
    }

    fs::path output_;
    static fs::path* root_;
};

fs::path* Thumbnailer::root_ = nullptr;

TEST_F(Thumbnailer, TheEntryRunsTheProgramOnTheFlatDocumentType) {
    // The strings are compared whole. runAsTheDesktop() fills in just %s, %u and %o, so another
    // code in Exec would reach the program unreplaced.
    const auto entry = thumbnailerEntry();
    EXPECT_EQ(entry.at("TryExec"), "lumatex-thumbnailer");
    EXPECT_EQ(entry.at("Exec"), "lumatex-thumbnailer -s %s %u %o");
    EXPECT_EQ(entry.at("MimeType"), "application/x-lumatex;");
}

TEST_F(Thumbnailer, RendersTheExampleOnItsSceneAtTheAskedSize) {
    const fs::path out = output_ / "example.png";
    const Outcome run = runAsTheDesktop("256", example, out);
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(outputFiles(), std::set<std::string>{"example.png"}) << "nothing but the output is written";
    const StrictPNG image = writtenPNG(out);
    ASSERT_EQ(image.width, 256u);
    ASSERT_EQ(image.height, 256u);
    // Every fourth pixel in both directions gives 64 x 64 = 4096 samples. A blank or evenly filled
    // picture would leave a single colour in the set, while shading and reflections give far more
    // than the 100 asked for.
    std::set<std::array<int, 4>> colours;
    for (int y = 0; y < 256; y += 4)
        for (int x = 0; x < 256; x += 4)
            colours.insert(pixel(image, x, y));
    EXPECT_GT(colours.size(), 100u) << "a render of the material is not one colour";
}

TEST_F(Thumbnailer, TheStoredCameraDecidesWhatTheRenderShows) {
    std::vector<std::vector<std::uint8_t>> pictures;
    // The order matters: the comparisons below take pictures[0] as the example, [1] as near and
    // [2] as far. ASSERT on the status ends the test before a missing picture could be indexed.
    for (const fs::path& input : {example, fixtures() / "near.pbr", fixtures() / "far.pbr"}) {
        SCOPED_TRACE(input.string());
        const fs::path out = output_ / (input.stem().string() + ".png");
        const Outcome run = runAsTheDesktop("128", input, out);
        ASSERT_EQ(run.status, 0) << run.errors;
        pictures.push_back(writtenPNG(out).pixels);
    }
    // Whole pixel buffers are compared, and one differing byte is enough. All three are 128 pixels
    // square, so a difference is one of content and not of size.
    EXPECT_NE(pictures[0], pictures[1]);
    EXPECT_NE(pictures[1], pictures[2]);
    // From far away the box leaves the corners clear (transparent); from near it fills them.
    StrictPNG far, near;
    ASSERT_TRUE(strictLibpngDecodes(platform::foundation::readFileBytes(output_ / "far.png"), &far));
    ASSERT_TRUE(strictLibpngDecodes(platform::foundation::readFileBytes(output_ / "near.png"), &near));
    EXPECT_EQ(pixel(far, 0, 0)[3], 0);
    // The middle of the 128-pixel picture, which the box covers with full opacity.
    EXPECT_EQ(pixel(near, 64, 64)[3], 255);
}

// How often a program opened the EGL vendor file (which every GL context starts from) while run() ran.
template <class Run> int eglVendorOpens(const fs::path& vendorFile, Run run) {
    // Nonblocking, so that the reading loop ends with an error once the queue is empty instead of
    // waiting for an event that never comes.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    // The watch has to stand before run() starts, because earlier opens are not reported. It
    // follows the file itself and not its path, so opens through the sandbox's bind mount count
    // too.
    EXPECT_GE(inotify_add_watch(watch, vendorFile.c_str(), IN_OPEN), 0);
    run();
    int opens = 0;
    // The bytes are read in place as inotify_event, so the buffer needs that type's alignment.
    alignas(inotify_event) char buffer[4096];
    // One read can return several events, each followed by len bytes of name, hence the step of
    // header plus len. The kernel may merge equal events that follow one another unread, so the
    // result is a lower bound: callers may compare it with zero but not expect an exact number.
    for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + got; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
            opens += (reinterpret_cast<inotify_event*>(p)->mask & IN_OPEN) != 0;
    close(watch);
    return opens;
}

TEST_F(Thumbnailer, APackageAnswersWithItsStoredThumbnailStretchedAndMakesNoGLContext) {
    const fs::path out = output_ / "stored.png";
    // The system's EGL vendor file under a name of our own, so that we see when a GL context is begun.
    const fs::path vendor = fixtures() / "egl_vendor.json";
    // No other program knows this copy, so an open can only come from the run being watched; the
    // system's own file could be opened by anything. It lies in fixtures(), which the sandbox
    // shows, and it is made before the watch, so the copying is not counted.
    fs::copy_file("/usr/share/glvnd/egl_vendor.d/50_mesa.json", vendor, fs::copy_options::overwrite_existing);
    const std::vector<std::string> environment{"__EGL_VENDOR_LIBRARY_FILENAMES=" + vendor.string()};
    Outcome run;
    EXPECT_EQ(
        eglVendorOpens(vendor, [&] { run = runAsTheDesktop("256", fixtures() / "Stored.pbrp", out, environment); }), 0);
    ASSERT_EQ(run.status, 0) << run.errors;
    // A render does begin one, through the same file.
    Outcome rendered;
    // The counterpart of the zero above: without it, a watch that never reports anything, or a
    // variable that EGL ignores, would look just like a program that makes no context.
    EXPECT_GT(
        eglVendorOpens(vendor, [&] { rendered = runAsTheDesktop("16", example, output_ / "r.png", environment); }), 0);
    EXPECT_EQ(rendered.status, 0) << rendered.errors;
    const StrictPNG image = writtenPNG(out);
    ASSERT_EQ(image.width, 256u);
    ASSERT_EQ(image.height, 256u);
    // The 64-pixel quadrants become 128-pixel ones; their insides keep their colours (within rounding).
    const std::vector<std::pair<std::array<int, 2>, std::array<int, 4>>> expected{
        {{64, 64}, {255, 0, 0, 255}},       {{192, 64}, {0, 255, 0, 255}}, {{64, 192}, {0, 0, 255, 255}},
        {{192, 192}, {255, 255, 255, 255}}, {{4, 4}, {255, 0, 0, 255}},    {{251, 251}, {255, 255, 255, 255}}};
    // The first four points are the centres of the quadrants, such as 64 in the range 0 to 127,
    // well away from the seams where scaling mixes colours. The points at 4 and 251 lie near two
    // opposite corners and would miss their colours if the picture were centred with a margin
    // instead of filling the square.
    for (const auto& [at, colour] : expected) {
        const auto got = pixel(image, at[0], at[1]);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got[std::size_t(c)], colour[std::size_t(c)], 2) << at[0] << "," << at[1] << " channel " << c;
    }
}

TEST_F(Thumbnailer, WithoutAGLContextARenderFailsAndWritesNothing) {
    const fs::path out = output_ / "none.png";
    // With its only vendor file missing, EGL finds no driver, so the render cannot get a context
    // even on a machine that has one.
    const Outcome run =
        runAsTheDesktop("256", example, out, {"__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/vendor.json"});
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(outputFiles().empty());
    EXPECT_TRUE(saysWhyInOneLine(run)) << run.errors;
    // A package with a stored picture needs none.
    const Outcome stored = runAsTheDesktop("64", fixtures() / "Stored.pbrp", output_ / "stored.png",
                                           {"__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/vendor.json"});
    // The same environment and still success: the failure above comes from the render and not from
    // the variable itself.
    EXPECT_EQ(stored.status, 0) << stored.errors;
}

TEST_F(Thumbnailer, BrokenInputsAndBadSizesExitNonZeroWithOneLineAndNoFile) {
    // The first six fail on the document with a valid size. The other six fail on the size with a
    // document that is known to work, so the size alone can be the cause.
    const std::vector<std::pair<std::string, fs::path>> cases{
        {"256", fixtures() / "corrupt.pbr"},  {"256", fixtures() / "foreign.pbr"},
        {"256", fixtures() / "file.pbrp"},    {"256", fixtures() / "Broken.pbrp"},
        {"256", fixtures() / "Missing.pbrp"}, {"256", fixtures() / "missing.pbr"},
        {"0", fixtures() / "Stored.pbrp"},    {"-1", fixtures() / "Stored.pbrp"},
        {"abc", fixtures() / "Stored.pbrp"},  {"99999", fixtures() / "Stored.pbrp"},
        {"1025", fixtures() / "Stored.pbrp"}, {"12.5", fixtures() / "Stored.pbrp"}};
    for (const auto& [size, input] : cases) {
        SCOPED_TRACE(size + " " + input.filename().string());
        const Outcome run = runAsTheDesktop(size, input, output_ / "out.png");
        EXPECT_NE(run.status, 0);
        // All cases share one output folder, so a file left by one of them would also fail those
        // after it; the trace of the first failure names the culprit.
        EXPECT_TRUE(outputFiles().empty());
        EXPECT_TRUE(saysWhyInOneLine(run)) << run.errors;
    }
}

TEST_F(Thumbnailer, WithoutItsSceneResourcesTheProgramFailsAndWritesNothing) {
    // The program alone in a bin/ folder with no share/ beside it: the core stops a program whose resources are
    // not installed, and the desktop gets no file.
    const fs::path alone = *root_ / "alone/bin";
    fs::create_directories(alone);
    fs::copy_file(buildTree / "bin/lumatex-thumbnailer", alone / "lumatex-thumbnailer",
                  fs::copy_options::overwrite_existing);
    // Started directly by its absolute path, without the sandbox or the entry's command. Input and
    // output are plain paths here, the other form of argument the program takes.
    const Outcome run =
        spawn({(alone / "lumatex-thumbnailer").string(), "-s", "64", example.string(), (output_ / "out.png").string()},
              {"PATH=/usr/bin:/bin"}, *root_ / "stderr.txt");
    EXPECT_NE(run.status, 0);
    // Only the text is looked for, not saysWhyInOneLine(): this message comes from the core as it
    // stops the program, and not from the program's own complaint.
    EXPECT_NE(run.errors.find("unable to find bundle named SurfkitCore"), std::string::npos) << run.errors;
    EXPECT_TRUE(outputFiles().empty());
}

TEST_F(Thumbnailer, TheSmallestAndLargestSizesAreMade) {
    // Both ends of the accepted range. The stored quadrants of 64 pixels are shrunk to a single
    // pixel and enlarged 16 times to 1024, so no GL context is needed and the test covers scaling
    // and encoding alone.
    for (const std::string size : {"1", "1024"}) {
        SCOPED_TRACE(size);
        const fs::path out = output_ / (size + ".png");
        const Outcome run = runAsTheDesktop(size, fixtures() / "Stored.pbrp", out);
        ASSERT_EQ(run.status, 0) << run.errors;
        const StrictPNG image = writtenPNG(out);
        EXPECT_EQ(image.width, std::uint32_t(std::stoi(size)));
        EXPECT_EQ(image.height, std::uint32_t(std::stoi(size)));
    }
}

} // namespace
