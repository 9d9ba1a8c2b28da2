// orvanta3-artwork <bitmap directory> [<png directory>]: paints the editor's
// nine bitmaps (10001.bmp to 10009.bmp) and, when asked, PNG copies to look at.
#include <cstdio>
#include <string>

#include "ArtworkPainter.h"
#include "BitmapWriter.h"

// Paints each bitmap id from 10001 to 10009 in turn and writes it as <id>.bmp in the bitmap
// directory. Each is written in true colour or with a palette, as ArtworkPainter::isTrueColour
// says, and the palette ones are limited to ArtworkPainter::exactColours(). With a second
// argument, a PNG of the same canvas goes into that directory. The first write that fails stops
// the run with exit code 1, and a wrong argument count gives 2.
int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: orvanta3-artwork <bitmap directory> [<png directory>]\n");
        return 2;
    }
    const std::string bitmapDirectory = argv[1];
    for (std::int32_t id = 10001; id <= 10009; ++id) {
        const Canvas canvas = ArtworkPainter::paint(id);
        const std::string name = std::to_string(id);
        const bool ok = ArtworkPainter::isTrueColour(id)
                            ? BitmapWriter::writeTrueColour(canvas, bitmapDirectory + "/" + name + ".bmp")
                            : BitmapWriter::writePalette(canvas, bitmapDirectory + "/" + name + ".bmp",
                                                         ArtworkPainter::exactColours());
        if (!ok) {
            std::fprintf(stderr, "orvanta3-artwork: cannot write %s/%s.bmp\n", bitmapDirectory.c_str(), name.c_str());
            return 1;
        }
        if (argc == 3 && !BitmapWriter::writePng(canvas, std::string(argv[2]) + "/" + name + ".png")) {
            std::fprintf(stderr, "orvanta3-artwork: cannot write %s/%s.png\n", argv[2], name.c_str());
            return 1;
        }
    }
    return 0;
}
