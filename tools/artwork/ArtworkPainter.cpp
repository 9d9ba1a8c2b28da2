/*
 * Builds each editor bitmap as an in-memory Canvas from fixed colours, positions and Canvas
 * drawing calls, and hands it out by resource id through paint. The small images (spectrum and
 * meter panels, switch strips, display and slider backs) each come from their own function.
 * background reuses several of them: it copies the panels into recesses and copies the first state
 * of each switch into its slot. productStrip is shared by background and creditsSwitch, so the
 * faceplate's strip matches the top half of the credits image. exactColours lists the panel
 * colours that a palette writer must keep unchanged.
 */
#include "ArtworkPainter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Spectrum panel colours the display relies on.
const Rgb teal{0, 123, 123};
const Rgb tealDots{51, 149, 149};
const Rgb tealCaption{128, 189, 189};
// Meter panel colours.
const Rgb meterGrey{153, 153, 153};
const Rgb troughGrey{102, 102, 102};
const Rgb troughDots{128, 128, 128};
const Rgb meterShadow{122, 122, 122};
const Rgb black{0, 0, 0};

// The faceplate.
const Rgb plateTop{218, 220, 222};
const Rgb plateBottom{188, 191, 194};
const Rgb stripTop{64, 68, 73};
const Rgb stripBottom{40, 43, 47};
const Rgb bottomStrip{44, 47, 51};
const Rgb labelInk{46, 50, 54};
const Rgb scaleInk{70, 74, 78};
const Rgb engraveDark{150, 153, 157};
const Rgb engraveLight{240, 241, 242};
const Rgb insetDark{92, 96, 100};
const Rgb insetLight{248, 248, 248};
const Rgb accent{0, 150, 150};
const Rgb titleInk{242, 244, 246};
const Rgb subtitleInk{160, 200, 200};
const Rgb stripInk{172, 178, 184};

// Labels of the switches and controls.
constexpr Face labelFace = Face::narrowBold;
constexpr int labelSize = 10;

// Where the displays and controls sit in the window.
constexpr int spectrumX = 35, spectrumY = 60; // panel 300 x 100
constexpr int meterX = 342, meterY = 50;      // panel 34 x 110
constexpr int creditsX = 155, creditsY = 240; // strip 255 x 15
// Frame rows of the meter marks: panel rows 5, 12, ... 104.
constexpr int meterMarkRows[] = {5, 12, 19, 26, 34, 42, 54, 79, 104};
// Paired by index with meterMarkRows, so both arrays must keep the same length and order;
// background walks them together.
const char* const meterMarkLabels[] = {"0", "-3", "-6", "-9", "-12", "-15", "-20", "-30", "-40"};

// Window column of frequency f on the spectrum: column c of the display
// stands for 1000 x 2.1^(4c/75 - 4) Hz and is drawn at window column 36 + 2c.
double frequencyColumn(double hz) {
    // Worked: 1000 Hz gives a log ratio of 0, so c = 4 / 0.0533 = 75 and the window column is 36 +
    // 150 = 186. 50 Hz gives c of about -0.71, a column of about 34.6. 20 kHz gives c of about
    // 150.7, a column of about 337.4.
    const double c = (std::log(hz / 1000.0) / std::log(2.1) + 4.0) / 0.05333333333333334;
    return spectrumX + 1 + 2.0 * c;
}

// The outline is inclusive, so the recess surrounds an interior of (x1 - x0 - 1) by (y1 - y0 - 1)
// pixels; for 86..110 by 36..48 that is 23 x 11, exactly one switch state.
void inset(Canvas& canvas, int x0, int y0, int x1, int y1) {
    // A one-pixel recess around x0..x1, y0..y1 (inclusive outline coordinates).
    canvas.bevel(x0, y0, x1, y1, insetDark, insetLight);
}

} // namespace

// Solid teal panel with a dotted grid: every tenth row from 0 to 90 gets a dot on each odd column,
// which is 150 dots per row. The caption uses the 5-row pixel font.
Canvas ArtworkPainter::spectrumPanel() {
    Canvas panel(300, 100, teal);
    for (int row = 0; row < 100; row += 10) {
        for (int x = 1; x < 300; x += 2) {
            panel.set(x, row, tealDots);
        }
    }
    // Rows 43 to 47, between two grid lines.
    panel.pixelText("ORVANTA3 FFT", 150, 43, tealCaption, Align::centre);
    return panel;
}

// Draws two troughs, at panel columns 5..13 and 20..28. Each has a black outline on rows 4..105, a
// grey fill on columns left+1..right-1 and rows 5..104, and a shadow one pixel to the right and
// below. The scale ticks sit at columns 16 and 17, between the troughs.
Canvas ArtworkPainter::meterPanel() {
    Canvas panel(34, 110, meterGrey);
    for (int left : {5, 20}) {
        const int right = left + 8;
        // Drop shadow to the right of and below the trough.
        panel.vline(right + 1, 5, 106, meterShadow);
        panel.hline(left + 1, right + 1, 106, meterShadow);
        panel.fill(left + 1, 5, right, 105, troughGrey);
        // Dots go on every other column inside the trough, on the mark rows except 5 and 104,
        // which are the fill's own top and bottom rows.
        for (int row : {12, 19, 26, 34, 42, 54, 79}) {
            for (int x = left + 1; x < right; x += 2) {
                panel.set(x, row, troughDots);
            }
        }
        panel.vline(left, 4, 105, black);
        panel.vline(right, 4, 105, black);
        panel.hline(left, right, 4, black);
        panel.hline(left, right, 105, black);
    }
    // Each mark gets a two-pixel black tick in the gap between the two troughs.
    for (int row : meterMarkRows) {
        panel.set(16, row, black);
        panel.set(17, row, black);
    }
    return panel;
}

// A light vertical gradient with a brighter top row; background copies it into both
// numeric-display recesses.
Canvas ArtworkPainter::displayBack() {
    Canvas back(48, 16, {});
    back.verticalGradient(0, 0, 48, 16, {244, 246, 240}, {184, 188, 182});
    back.hline(0, 47, 0, {252, 252, 250});
    return back;
}

Canvas ArtworkPainter::sliderBack() { return Canvas(48, 16, {160, 160, 160}); }

Canvas ArtworkPainter::sliderHandle() { return Canvas(48, 12, {128, 128, 128}); }

// Two 11-row states are stacked: ON in rows 0..10 and OFF in rows 11..21. Each word is drawn
// twice, first one pixel right and down in near-black as a shadow, then in its own colour on top.
Canvas ArtworkPainter::onOffSwitch() {
    Canvas image(23, 22, {});
    for (int half = 0; half < 2; ++half) {
        const int y = half * 11;
        image.verticalGradient(0, y, 23, y + 11, {122, 127, 132}, {92, 96, 101});
        const Rgb ink = half == 0 ? Rgb{196, 255, 212} : Rgb{214, 218, 222};
        const char* word = half == 0 ? "ON" : "OFF";
        // Centres the capitals on the state's middle row, y + 5 (row 5 or row 16).
        const int baseline = image.capBaseline(Face::sansBold, 9, y + 5.0);
        image.text(word, Face::sansBold, 9, 12, baseline + 1, {24, 26, 28}, Align::centre);
        image.text(word, Face::sansBold, 9, 11, baseline, ink, Align::centre);
    }
    return image;
}

// Same two-state layout as onOffSwitch: AGGRESSIVE in rows 0..10, SMOOTH in rows 11..21. Each
// state is a light fill with a uniform dark outline (a bevel with equal colours) and the word
// centred at column 34.
Canvas ArtworkPainter::modeSwitch() {
    Canvas image(67, 22, {});
    for (int half = 0; half < 2; ++half) {
        const int y = half * 11;
        // fill takes exclusive ends and bevel takes inclusive ones, so 0..67 by y..y+11 and 0..66
        // by y..y+10 cover the same 67 x 11 block.
        image.fill(0, y, 67, y + 11, {238, 238, 230});
        image.bevel(0, y, 66, y + 10, {84, 88, 92}, {84, 88, 92});
        const char* word = half == 0 ? "AGGRESSIVE" : "SMOOTH";
        const int baseline = image.capBaseline(Face::narrowBold, 9, y + 5.0);
        image.text(word, Face::narrowBold, 9, 34, baseline, black, Align::centre);
    }
    return image;
}

// Paints a 255 x 15 strip with its top-left at x, y: the title word and subtitle from the left,
// then a logo box at the right. The pen advances by each text's returned width plus 6. The strip
// fills its own background first, so the anti-aliased text always blends against the same colour.
void ArtworkPainter::productStrip(Canvas& canvas, int x, int y) {
    canvas.fill(x, y, x + 255, y + 15, bottomStrip);
    const int baseline = canvas.capBaseline(Face::sansBold, 9, y + 7.0);
    int pen = x + 6;
    pen += canvas.text("ORVANTA3", Face::sansBold, 9, pen, baseline, titleInk);
    pen += 6;
    canvas.text("LOOK-AHEAD MAXIMIZER", Face::sans, 9, pen, baseline, stripInk);
    // The maker's logo box at the right end.
    const int boxRight = x + 251, boxLeft = boxRight - 52;
    canvas.fill(boxLeft, y + 2, boxRight + 1, y + 13, accent);
    canvas.bevel(boxLeft, y + 2, boxRight, y + 12, {60, 190, 190}, {0, 96, 96});
    canvas.text("tessfold", Face::sansBold, 9, (boxLeft + boxRight + 1) / 2,
                canvas.capBaseline(Face::sansBold, 9, y + 7.0), {255, 255, 255}, Align::centre);
}

// Two stacked 255 x 15 images. Rows 0..14 are the same product strip that background paints at
// creditsX, creditsY, so the window's strip matches this image's first state. Rows 15..29 carry
// the second logo box and the credit line.
Canvas ArtworkPainter::creditsSwitch() {
    Canvas image(255, 30, bottomStrip);
    productStrip(image, 0, 0);
    // Lower image: the plug-in interface's logo box and the credit line.
    const int y = 15;
    image.fill(0, y, 255, y + 15, bottomStrip);
    // The logo box is filled on columns 6..29 and rows 17..27, then outlined over the same
    // inclusive corners; its label is centred at column 18.
    image.fill(6, y + 2, 30, y + 13, {210, 214, 218});
    image.bevel(6, y + 2, 29, y + 12, {250, 250, 250}, {120, 124, 128});
    image.text("VST", Face::sansBold, 9, 18, image.capBaseline(Face::sansBold, 9, y + 7.0), {30, 32, 36},
               Align::centre);
    image.text("VST 2 plug-in  \xB7  DSP and editor by tessfold", Face::sans, 9, 36,
               image.capBaseline(Face::sans, 9, y + 7.0), stripInk);
    return image;
}

// Builds the 411 x 256 window in this order: title strip, switch row, spectrum screen with its dB
// and frequency scales, meters with their pixel-font scale, control row and bottom strip. Later
// steps draw over earlier ones.
Canvas ArtworkPainter::background() {
    Canvas canvas(411, 256, plateTop);
    // The plate gradient covers rows 30..237. Rows 30 and 31 are then overwritten by the title
    // strip's dark and light edge lines, and row 237 by the bottom strip's dark line.
    canvas.verticalGradient(0, 30, 411, 238, plateTop, plateBottom);

    // Title strip.
    canvas.verticalGradient(0, 0, 411, 30, stripTop, stripBottom);
    canvas.hline(0, 410, 30, {20, 22, 24});
    canvas.hline(0, 410, 31, engraveLight);
    // All three title-strip texts share centre row 14.5, so their capitals line up even though the
    // sizes differ. The pen advances by each returned width, so the accent digit follows the word
    // directly.
    const int titleBase = canvas.capBaseline(Face::sansBold, 18, 14.5);
    int pen = 12;
    pen += canvas.text("ORVANTA", Face::sansBold, 18, pen, titleBase, titleInk);
    pen += canvas.text("3", Face::sansBold, 18, pen, titleBase, {90, 210, 210});
    canvas.text("LOOK-AHEAD PEAK MAXIMIZER", Face::sans, 10, pen + 10, canvas.capBaseline(Face::sans, 10, 14.5),
                subtitleInk);
    canvas.text("tessfold", Face::sansBold, 12, 398, canvas.capBaseline(Face::sansBold, 12, 14.5), stripInk,
                Align::right);

    // Switch row: labels and the recesses of the two ON/OFF switches.
    const int switchBase = canvas.capBaseline(labelFace, labelSize, 42.0);
    canvas.text("SPECTRUM:", labelFace, labelSize, 83, switchBase, labelInk, Align::right);
    canvas.text("METERS:", labelFace, labelSize, 149, switchBase, labelInk, Align::right);
    inset(canvas, 86, 36, 110, 48);
    inset(canvas, 152, 36, 176, 48);
    canvas.text("OUTPUT PEAK", labelFace, labelSize, 392, switchBase, labelInk, Align::right);

    // Spectrum screen: the panel itself, recessed, with its scales.
    canvas.copyFrom(spectrumPanel(), spectrumX, spectrumY);
    // The recess outlines columns 34..335 and rows 59..160, one pixel outside the panel's 35..334
    // by 60..159.
    inset(canvas, spectrumX - 1, spectrumY - 1, spectrumX + 300, spectrumY + 100);
    // Six dB marks, 0 to -100 in steps of 20, one per 20 panel rows. Each label is right-aligned
    // to column 31 with its capitals centred half a row above the mark row, and each tick covers
    // columns 32..33. The -100 mark's row 160 is the recess's bottom edge.
    for (int db = 0; db <= 100; db += 20) {
        canvas.text(db == 0 ? "0" : "-" + std::to_string(db), Face::sans, 9, 31,
                    canvas.capBaseline(Face::sans, 9, spectrumY + db - 0.5), scaleInk, Align::right);
        canvas.hline(spectrumX - 3, spectrumX - 2, spectrumY + db, scaleInk);
    }
    const struct {
        double hz;
        const char* label;
    } marks[] = {{50, "50"},   {100, "100"}, {200, "200"},   {500, "500"},  {1000, "1k"},
                 {2000, "2k"}, {4000, "4k"}, {10000, "10k"}, {20000, "20k"}};
    // Frequency labels and the L/R channel names share centre row 168, so they line up across the
    // window.
    const int freqBase = canvas.capBaseline(Face::sans, 9, 168.0);
    for (const auto& mark : marks) {
        int x = static_cast<int>(std::lround(frequencyColumn(mark.hz)));
        // Keeps ticks inside panel columns 35..334: the 20 kHz mark (about 337) is pulled back to
        // 334, and 50 Hz rounds to 35, the left edge. Ticks sit on rows 161..162, just below the
        // recess.
        x = std::min(std::max(x, spectrumX), spectrumX + 299);
        canvas.vline(x, spectrumY + 101, spectrumY + 102, scaleInk);
        canvas.text(mark.label, Face::sans, 9, x + 1, freqBase, scaleInk, Align::centre);
    }

    // Meters: the panel recessed, the scale at its right, channel names below.
    canvas.copyFrom(meterPanel(), meterX, meterY);
    // The recess outlines columns 341..376 and rows 49..160 around the 34 x 110 panel.
    inset(canvas, meterX - 1, meterY - 1, meterX + 34, meterY + 110);
    for (std::size_t i = 0; i < sizeof meterMarkRows / sizeof meterMarkRows[0]; ++i) {
        // The pixel-font labels start at column 380, four columns right of the panel. Their five
        // rows are centred on the mark row; for example, mark row 5 gives window rows 53..57.
        canvas.pixelText(meterMarkLabels[i], meterX + 38, meterY + meterMarkRows[i] - 2, scaleInk);
    }
    const int channelBase = canvas.capBaseline(Face::sansBold, 9, 168.0);
    canvas.text("L", Face::sansBold, 9, meterX + 10, channelBase, labelInk, Align::centre);
    canvas.text("R", Face::sansBold, 9, meterX + 25, channelBase, labelInk, Align::centre);

    // Control row, between two engraved lines.
    for (int y : {186}) {
        canvas.hline(6, 404, y, engraveDark);
        canvas.hline(6, 404, y + 1, engraveLight);
    }
    const int controlBase = canvas.capBaseline(labelFace, labelSize, 209.5);
    canvas.text("MODE", labelFace, labelSize, 71, controlBase, labelInk, Align::right);
    canvas.text("MAKE UP", labelFace, labelSize, 199, controlBase, labelInk, Align::right);
    canvas.text("OUT CEILING", labelFace, labelSize, 321, controlBase, labelInk, Align::right);
    // Recess interiors: the mode recess is 76..142 by 204..214 (67 x 11, one switch state); the
    // two displays are 204..251 and 326..373 by 202..217 (48 x 16, one display back).
    inset(canvas, 75, 203, 143, 215);
    inset(canvas, 203, 201, 252, 218);
    inset(canvas, 325, 201, 374, 218);
    // What the controls show when the window is painted before they are.
    canvas.copyFrom(modeSwitch(), 76, 204, 0, 0, 67, 11);
    Canvas onOff = onOffSwitch();
    canvas.copyFrom(onOff, 87, 37, 0, 0, 23, 11);
    canvas.copyFrom(onOff, 153, 37, 0, 0, 23, 11);
    canvas.copyFrom(displayBack(), 204, 202);
    canvas.copyFrom(displayBack(), 326, 202);

    // Bottom strip: version on the left, the product strip under the credits switch.
    canvas.hline(0, 410, 237, {20, 22, 24});
    // The bottom strip fills rows 238..255 under a dark line on row 237. The version text and the
    // product strip are both centred on row 247 (creditsY + 7).
    canvas.fill(0, 238, 411, 256, bottomStrip);
    canvas.text("VERSION 1.1.0", Face::sans, 9, 8, canvas.capBaseline(Face::sans, 9, creditsY + 7.0), stripInk);
    // The strip lands at columns 155..409 and rows 240..254, matching the top half of
    // creditsSwitch pixel for pixel.
    productStrip(canvas, creditsX, creditsY);
    return canvas;
}

// The spectrum and meter panel colours; passing them as writePalette's keep list makes them sort
// ahead of ordinary colours when the palette is reduced.
std::vector<Rgb> ArtworkPainter::exactColours() {
    return {teal, tealDots, tealCaption, meterGrey, troughGrey, troughDots, meterShadow, black};
}

// Unknown ids print a message to stderr and end the process with status 1 rather than returning a
// canvas.
Canvas ArtworkPainter::paint(std::int32_t id) {
    switch (id) {
    case 10001:
        return background();
    case 10002:
        return spectrumPanel();
    case 10003:
        return meterPanel();
    case 10004:
        return displayBack();
    case 10005:
        return sliderBack();
    case 10006:
        return sliderHandle();
    case 10007:
        return onOffSwitch();
    case 10008:
        return modeSwitch();
    case 10009:
        return creditsSwitch();
    default:
        std::fprintf(stderr, "artwork: no bitmap %d\n", static_cast<int>(id));
        std::exit(1);
    }
}
