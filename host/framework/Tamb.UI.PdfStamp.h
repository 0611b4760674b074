#pragma once
// Draws an image onto one page of a PDF file with qpdf. Private to the host
// library; it sees only standard types so that it builds on its own, where
// qpdf's headers need an older language level than the rest of the host.
#include <string>

struct TPdfStampImage {
    int Width = 0;
    int Height = 0;
    std::string Rgb;   // 8 bits a channel, rows top to bottom
    std::string Alpha; // 8 bits a pixel
};

// Where the image goes, in points from the page's top left corner.
struct TPdfStampPlace {
    double X = 0, Y = 0, Width = 0, Height = 0;
};

enum class TPdfStampResult { Ok, BadPage };

// Writes ASource with the image on page APage (from 0) to ATarget. A file
// that cannot be read or written raises qpdf's std::exception.
TPdfStampResult TambStampPdfPage(const char* ASource, const char* ATarget, int APage,
                                 const TPdfStampImage& AImage, const TPdfStampPlace& APlace);
