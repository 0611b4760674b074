/*
 * Opens the source PDF with qpdf and builds an RGB image object with an 8-bit gray soft mask from
 * the caller's pixels. It files that object under an unused name in the chosen page's resources
 * and wraps the page's content so that a last drawing step paints the image in the given box. The
 * whole document is then written to the target. The page index is checked before anything is
 * added, and read or write failures come out as qpdf exceptions.
 */
#include "Tamb.UI.PdfStamp.h"

#include <cstdio>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

TPdfStampResult TambStampPdfPage(const char* ASource, const char* ATarget, int APage,
                                 const TPdfStampImage& AImage, const TPdfStampPlace& APlace) {
    QPDF pdf;
    pdf.processFile(ASource);
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    // The index counts from 0, so a negative or past-the-end page returns BadPage before any
    // object is made or any file is written.
    if (APage < 0 || APage >= int(pages.size()))
        return TPdfStampResult::BadPage;
    QPDFPageObjectHelper& page = pages[size_t(APage)];

    // Each call makes a fresh dictionary with the keys shared by mask and colour image, and both
    // take Width and Height from AImage, so the two always have the same size.
    auto imageDict = [&](int bits, const char* space) {
        QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
        d.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        d.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        d.replaceKey("/Width", QPDFObjectHandle::newInteger(AImage.Width));
        d.replaceKey("/Height", QPDFObjectHandle::newInteger(AImage.Height));
        d.replaceKey("/ColorSpace", QPDFObjectHandle::newName(space));
        d.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(bits));
        return d;
    };
    QPDFObjectHandle mask = QPDFObjectHandle::newStream(&pdf, AImage.Alpha);
    for (const auto& k : imageDict(8, "/DeviceGray").getKeys())
        mask.getDict().replaceKey(k, imageDict(8, "/DeviceGray").getKey(k));
    QPDFObjectHandle xobject = QPDFObjectHandle::newStream(&pdf, AImage.Rgb);
    for (const auto& k : imageDict(8, "/DeviceRGB").getKeys())
        xobject.getDict().replaceKey(k, imageDict(8, "/DeviceRGB").getKey(k));
    // /SMask ties the gray stream to the colour image, so the Alpha bytes set how much of each
    // pixel shows.
    xobject.getDict().replaceKey("/SMask", mask);

    // The second argument asks qpdf to give this page its own copy of an inherited or shared
    // resource dictionary, so the new image is not added to other pages.
    QPDFObjectHandle resources = page.getAttribute("/Resources", true);
    if (!resources.isDictionary()) {
        resources = QPDFObjectHandle::newDictionary();
        page.getObjectHandle().replaceKey("/Resources", resources);
    }
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) {
        xobjects = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
    }
    std::string name;
    // Takes the first free name, so a page already holding /TambSeal1 from an earlier stamp gets
    // /TambSeal2 and keeps both images.
    for (int i = 1;; ++i) {
        name = "/TambSeal" + std::to_string(i);
        if (!xobjects.hasKey(name))
            break;
    }
    xobjects.replaceKey(name, xobject);

    // PDF puts the origin at the bottom left, so Y is flipped. With a media box of 0 0 595 842 and
    // a place of X 50, Y 100, width 120, height 40, this gives x 50 and y 842-100-40 = 702. cm
    // then stretches the unit image to 120 by 40 with its lower left corner there.
    const QPDFObjectHandle::Rectangle box = page.getMediaBox().getArrayAsRectangle();
    const double x = box.llx + APlace.X;
    const double y = box.ury - APlace.Y - APlace.Height;
    char ops[256];
    std::snprintf(ops, sizeof ops, "q %.3f 0 0 %.3f %.3f %.3f cm %s Do Q\n", APlace.Width, APlace.Height, x,
                  y, name.c_str());
    // The page's own drawing is closed off first, so a state it leaves
    // behind cannot move the seal.
    page.addPageContents(QPDFObjectHandle::newStream(&pdf, "q\n"), true);
    // The leading Q closes the q added in front of the old content, and the seal draws inside its
    // own q ... Q pair.
    page.addPageContents(QPDFObjectHandle::newStream(&pdf, std::string("Q\n") + ops), false);

    QPDFWriter writer(pdf, ATarget);
    writer.write();
    return TPdfStampResult::Ok;
}
