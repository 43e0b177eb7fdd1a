// SVG pictures on the command line: each image drawn from the vector at its
// own size, equal to rsvg-convert's drawing at that size (the same library);
// no reference to another file or to the network followed; hostile
// documents refused within bounded time and memory.

#include "CliTestSupport.h"
#include "../common/IconReading.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

using namespace clitest;
using namespace iconread;

namespace {

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A logo: a rounded square, a ring, a half-transparent diagonal, so that
// every image has edges, opacity and anti-aliasing at odd positions.
const char* const kLogo = R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <rect x="4" y="4" width="56" height="56" rx="10" fill="#2a6fdb"/>
  <circle cx="32" cy="32" r="17" fill="none" stroke="#fff" stroke-width="5"/>
  <path d="M12 52 L52 12" stroke="#ffcc00" stroke-width="3" opacity="0.7"/>
</svg>
)";

void Rasterise(const fs::path& svg, int side, const fs::path& png) {
    const std::string command = "rsvg-convert -w " + std::to_string(side) + " -h " + std::to_string(side) + " '" +
                                svg.string() + "' -o '" + png.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

using Svg = ScratchTest;

}  // namespace

TEST_F(Svg, EachImageIsRsvgConvertsDrawingAtThatSize) {
    Put("logo.svg", Text(kLogo));
    const std::vector<int> sides{16, 20, 24, 32, 48, 256};
    std::vector<std::string> pngs;
    for (const int side : sides) {
        pngs.push_back("r" + std::to_string(side) + ".png");
        Rasterise(Path("logo.svg"), side, Path(pngs.back()));
    }
    // The same options on the SVG and on rsvg-convert's drawings, combined:
    // the same icon, with the opacity kept and with it composed over white.
    const std::vector<std::vector<std::string>> options{
        {"--depth", "32", "--alpha", "keep", "--png", "256"}, {"--depth", "32", "--png", "all"}, {"--depth", "24"}};
    for (const std::vector<std::string>& chosen : options) {
        std::vector<std::string> fromSvg = chosen, fromPngs = chosen;
        fromSvg.insert(fromSvg.end(), {"--size", "16,20,24,32,48,256", "-o", "svg.ico", "logo.svg"});
        fromPngs.insert(fromPngs.end(), {"--combine", "-o", "png.ico"});
        fromPngs.insert(fromPngs.end(), pngs.begin(), pngs.end());
        ASSERT_EQ(RunConvert(Root(), fromSvg).Status, 0);
        ASSERT_EQ(RunConvert(Root(), fromPngs).Status, 0);
        EXPECT_EQ(ReadFile(Path("svg.ico")), ReadFile(Path("png.ico"))) << chosen.back();
    }
    // Not one large drawing shrunk: the 16-pixel image differs from the
    // 256-pixel drawing scaled down.
    ASSERT_EQ(
        RunConvert(Root(), {"--size", "16", "--depth", "32", "--filter", "box", "-o", "shrunk.ico", "r256.png"}).Status,
        0);
    ASSERT_EQ(RunConvert(Root(), {"--size", "16", "--depth", "32", "-o", "direct.ico", "logo.svg"}).Status, 0);
    EXPECT_NE(ReadIcon(ReadFile(Path("shrunk.ico"))).at(0).Data, ReadIcon(ReadFile(Path("direct.ico"))).at(0).Data);
}

TEST_F(Svg, ThePicturesOwnSizeIsItsWidthAndHeightOrItsViewBox) {
    const struct {
        const char* Document;
        const char* Size;
    } cases[] = {
        {R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30"><rect width="9" height="9"/></svg>)",
         "40 x 30"},
        {R"(<svg xmlns="http://www.w3.org/2000/svg" width="0.5in" height="24px"><rect width="9" height="9"/></svg>)",
         "48 x 24"},
        {R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 10"><rect width="9" height="9"/></svg>)",
         "20 x 10"},
        {R"(<svg xmlns="http://www.w3.org/2000/svg" width="10.2" height="7"><rect width="9" height="9"/></svg>)",
         "11 x 7"},
    };
    for (const auto& c : cases) {
        Put("p.svg", Text(c.Document));
        const TRun run = RunConvert(Root(), {"-v", "-o", "p.ico", "p.svg"});
        ASSERT_EQ(run.Status, 0) << run.Err;
        EXPECT_NE(run.Out.find("(" + std::string(c.Size) + ", 24 bits)"), std::string::npos) << run.Out;
    }
    Put("none.svg", Text(R"(<svg xmlns="http://www.w3.org/2000/svg"><rect width="9" height="9"/></svg>)"));
    const TRun none = RunConvert(Root(), {"-o", "none.ico", "none.svg"});
    EXPECT_EQ(none.Status, 1);
    EXPECT_NE(none.Err.find("no size"), std::string::npos) << none.Err;
    // Given a size, it is drawn at that size all the same.
    EXPECT_EQ(RunConvert(Root(), {"--size", "16", "-o", "none.ico", "none.svg"}).Status, 1);
}

TEST_F(Svg, NoFileAndNoAddressIsFollowed) {
    // A listening socket that any fetch of the address would reach.
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(::listen(server, 4), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x.png";

    // Red everywhere a reference would draw; the document itself is green.
    ASSERT_EQ(std::system(("/usr/bin/python3 -c \"from PIL import Image; Image.new('RGB', (16, 16), (255, 0, 0))"
                           ".save('" +
                           Path("secret.png").string() + "')\"")
                              .c_str()),
              0);
    Put("other.svg",
        Text(R"(<svg xmlns="http://www.w3.org/2000/svg"><rect id="r" width="16" height="16" fill="red"/></svg>)"));
    Put("secret.css", Text("rect { fill: red; }"));
    const std::string head = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                             R"(xmlns:xi="http://www.w3.org/2001/XInclude" width="16" height="16">)"
                             R"(<rect width="16" height="16" fill="#0f0"/>)";
    const std::string references[] = {
        R"(<image xlink:href="secret.png" width="16" height="16"/>)",
        "<image xlink:href=\"file://" + Path("secret.png").string() + "\" width=\"16\" height=\"16\"/>",
        "<image href=\"" + url + "\" width=\"16\" height=\"16\"/>",
        R"(<use xlink:href="other.svg#r"/>)",
        R"(<style>@import url("secret.css");</style>)",
        "<style>@import url(\"" + url + "\");</style>",
        R"(<xi:include href="other.svg"/>)",
        R"x(<rect width="16" height="16" fill="url(other.svg#g)"/>)x",
    };
    Put("plain.svg", Text(head + "</svg>"));
    ASSERT_EQ(RunConvert(Root(), {"--depth", "32", "-o", "plain.ico", "plain.svg"}).Status, 0);
    for (const std::string& reference : references) {
        Put("refs.svg", Text(head + reference + "</svg>"));
        const TRun run = RunConvert(Root(), {"--depth", "32", "-o", "refs.ico", "refs.svg"});
        // Either drawn without what the reference names, or refused.
        if (run.Status == 0)
            EXPECT_EQ(ReadFile(Path("refs.ico")), ReadFile(Path("plain.ico"))) << reference;
        else
            EXPECT_NE(run.Err.find("SVG: "), std::string::npos) << reference << ": " << run.Err;
    }
    EXPECT_LT(::accept(server, nullptr, nullptr), 0) << "the address was fetched";
    ::close(server);
}

TEST_F(Svg, HostileDocumentsAreRefusedInBoundedTimeAndMemory) {
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n";
    for (char e = 'b'; e <= 'l'; ++e)
        laughs += std::string("<!ENTITY ") + e + " \"" + [&] {
            std::string ten;
            for (int i = 0; i < 10; ++i) ten += std::string("&") + char(e - 1) + ";";
            return ten;
        }() + "\">\n";
    laughs += "]>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"><text y=\"9\">&l;</text></svg>";
    std::string deep = R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">)";
    for (int i = 0; i < 100000; ++i) deep += "<g>";
    deep += "<rect width=\"4\" height=\"4\"/>";
    for (int i = 0; i < 100000; ++i) deep += "</g>";
    deep += "</svg>";
    // Each level uses the one below twice: 2^30 instances.
    std::string uses = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                       R"(width="16" height="16"><defs><rect id="l0" width="1" height="1"/>)";
    for (int i = 1; i <= 30; ++i)
        uses += "<g id=\"l" + std::to_string(i) + "\"><use xlink:href=\"#l" + std::to_string(i - 1) +
                "\"/><use xlink:href=\"#l" + std::to_string(i - 1) + "\"/></g>";
    uses += "</defs><use xlink:href=\"#l30\"/></svg>";
    const struct {
        const char* Name;
        std::string Document;
        const char* Message;
    } cases[] = {
        {"entities", laughs, "SVG: "},
        {"nesting", deep, "Excessive depth"},
        {"uses", uses, "referenced elements"},
        {"canvas",
         R"(<svg xmlns="http://www.w3.org/2000/svg" width="1e9" height="1e9"><rect width="4" height="4"/></svg>)",
         "more than 65535 on a side"},
        {"not svg", "<html><body>hello</body></html>", "SVG: "},
        {"empty", "", "SVG: "},
    };
    // In a sanitizer build, freed memory waits in ASan's quarantine and would
    // count as held; without it the peak is the program's own.
    ::setenv("ASAN_OPTIONS", "quarantine_size_mb=0", 1);
    for (const auto& c : cases) {
        Put("hostile.svg", Text(c.Document));
        const auto start = std::chrono::steady_clock::now();
        const TRun run = RunConvert(Root(), {"--size", "16", "-o", "hostile.ico", "hostile.svg"});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(run.Status, 1) << c.Name;
        EXPECT_NE(run.Err.find(c.Message), std::string::npos) << c.Name << ": " << run.Err;
        // Bounds far above what a refusal takes (well under a second and
        // 30 MiB here), low enough to catch a runaway.
        EXPECT_LT(run.PeakKiB, 256 * 1024) << c.Name;
        EXPECT_LT(seconds, 60) << c.Name;
        EXPECT_FALSE(fs::exists(Path("hostile.ico"))) << c.Name;
    }
}
