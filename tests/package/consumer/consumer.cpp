// A host program built against the installed package: it builds a script, copies and walks it,
// and writes and reads a file and a callback stream through the stream library.
#include <TARVIXsettings.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "consumer: %s\n", what);
        ++failures;
    }
}

std::uint64_t CountingWrite(void* user, const void*, std::uint64_t size) {
    *static_cast<std::uint64_t*>(user) += size;
    return size;
}

} // namespace

int main(int argc, char** argv) {
    std::int32_t major = 0, minor = 0, revision = 0;
    TARVIXsettings_version(&major, &minor, &revision);
    Check(major == EXPECTED_MAJOR && minor == EXPECTED_MINOR && revision == EXPECTED_PATCH,
          "the version is not the installed package's");

    CTarvixScript script;
    CTarvixScript::op* o = script.AddOp();
    o->kind = CTarvixScript::op_h_angle;
    o->arg1.d = 90.0;
    o = script.AddOp();
    o->kind = CTarvixScript::op_message;
    char text[] = "hello";
    script.SetOpMsg(o, text);
    CTarvixScript copy(script);
    script.ClearOps();
    Check(copy.GetOpCnt() == 2, "the copy lost ops");
    Check(copy.GetOp(1) != nullptr && std::strcmp(copy.GetOp(1)->text, "hello") == 0,
          "the copy lost its text");

    std::string path = std::string(argc > 1 ? argv[1] : ".") + "/consumer.txt";
    void* out = dyn_fopen(path.c_str(), "w");
    Check(out != nullptr, "cannot open a file for writing");
    Check(dyn_fwrite("abc\r\n", 5, 1, out) == 1, "cannot write");
    dyn_fclose(out);
    void* in = dyn_fopen(path.c_str(), "rb");
    char buffer[8] = {};
    Check(in != nullptr && dyn_fread(buffer, 1, 8, in) == 5 && std::strcmp(buffer, "abc\r\n") == 0,
          "cannot read back");
    dyn_fclose(in);

    std::uint64_t written = 0;
    dyn_callbacks callbacks{nullptr, &CountingWrite, nullptr, nullptr};
    void* sink = dyn_fopen_callbacks(&callbacks, &written);
    dyn_fwrite("12345", 1, 5, sink);
    Check(written == 5 && dyn_ftell(sink) == -1, "callback stream misbehaves");
    dyn_fclose(sink);

    if (failures == 0) std::puts("consumer: ok");
    return failures == 0 ? 0 : 1;
}
