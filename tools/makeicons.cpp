// Draws the program's own icons, the ones the freedesktop icon theme has no picture for:
//   makeicons <resources folder>
// writes images/niblock32.png (the window icon), images/fileencrypt.png, images/filedecrypt.png,
// images/formatencrypt.png (24-pixel tool-bar icons) and icons/velmora.svg with
// icons/hicolor/<n>x<n>/velmora.png for the desktop. Every picture is one list of shapes on a
// 32-unit grid, painted into the PNGs and written out as the SVG, so that both always agree.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTextStream>

#include <cstdio>
#include <vector>

namespace {

// One drawing instruction on the 32-unit grid, read both by paint() and by writeSvg(); `kind`
// decides how `points` and `radius` are read.
struct Shape
{
    enum Kind { Polygon, RoundedRect, Shackle, Line } kind;
    std::vector<QPointF> points; // Polygon: corners; RoundedRect: top left, size; Shackle/Line: ends
    double radius = 0; // RoundedRect corner; Shackle: height of its top above the right leg's end
    QColor fill; // invalid: none
    QColor stroke; // invalid: none
    // Stroke width in grid units; paint() scales it with everything else.
    double width = 1;
};

const QColor outline(0x55, 0x57, 0x53);
const QColor paper(0xff, 0xff, 0xff);
const QColor fold(0xd3, 0xd7, 0xcf);
const QColor textLine(0x88, 0x8a, 0x85);
const QColor marking(0xff, 0xe4, 0x90); // the colour that marks text for encryption
const QColor lockBody(0xc4, 0xa0, 0x00);
const QColor lockEdge(0x8f, 0x59, 0x02);

// A page whose top-right corner is cut off, with a folded triangle, two text lines and a marked
// bar with no outline. Half-unit coordinates put 1-unit outlines on pixel centres at 32 pixels, so
// they stay sharp there.
void addPage(std::vector<Shape> &shapes)
{
    shapes.push_back({Shape::Polygon,
                      {{6.5, 2.5}, {19.5, 2.5}, {25.5, 8.5}, {25.5, 29.5}, {6.5, 29.5}},
                      0,
                      paper,
                      outline,
                      1});
    shapes.push_back({Shape::Polygon, {{19.5, 2.5}, {19.5, 8.5}, {25.5, 8.5}}, 0, fold, outline, 1});
    for (double y : {11.5, 14.5})
        shapes.push_back({Shape::Line, {{9.5, y}, {22.5, y}}, 0, QColor(), textLine, 1});
    shapes.push_back({Shape::RoundedRect, {{9, 16.5}, {10, 3}}, 0, marking, QColor(), 1});
}

// A padlock whose body's top left corner is at (x, y); an open one has its shackle lifted.
void addLock(std::vector<Shape> &shapes, double x, double y, bool open)
{
    // An open shackle is lifted, its left leg out of the body.
    const double lift = open ? 4 : 0;
    // Closed at (15, 19): the legs are at x 18 and 25, and the arc reaches up to y 14.5; both legs
    // start at y 20, inside the body drawn next. Open: lift 4, so the left leg starts at y 17,
    // above the body's top, and the arc rises to 10.5.
    shapes.push_back({Shape::Shackle, {{x + 3, y - lift * 0.75}, {x + 10, y}}, 4.5 + lift, QColor(), outline, 2});
    // Drawn after the shackle so that it covers the ends of the legs.
    shapes.push_back({Shape::RoundedRect, {{x + 0.5, y + 0.5}, {13, 10}}, 1.5, lockBody, lockEdge, 1});
    shapes.push_back({Shape::RoundedRect, {{x + 5.5, y + 3.5}, {2, 4}}, 1, lockEdge, QColor(), 1});
}

// The same shapes as pageWithLock(false). They are used for the window icon and for every desktop
// size.
std::vector<Shape> windowIcon()
{
    std::vector<Shape> shapes;
    addPage(shapes);
    addLock(shapes, 15, 19, false);
    return shapes;
}

std::vector<Shape> pageWithLock(bool open)
{
    std::vector<Shape> shapes;
    addPage(shapes);
    addLock(shapes, 15, 19, open);
    return shapes;
}

// A marked strip with two text lines; the lock at (17, 19) reaches x 30.5 and y 29.5, just inside
// the grid.
std::vector<Shape> markWithLock()
{
    std::vector<Shape> shapes;
    shapes.push_back({Shape::RoundedRect, {{1.5, 6.5}, {24, 11}}, 2, marking, lockBody, 1});
    for (double y : {10.5, 13.5})
        shapes.push_back({Shape::Line, {{4.5, y}, {21.5, y}}, 0, QColor(), outline, 1.5});
    addLock(shapes, 17, 19, false);
    return shapes;
}

// r is half the gap between the legs. The path runs up the left leg, then along a half circle from
// 180 degrees sweeping -180, which passes over the top to the right leg, then down. For the closed
// lock (r 3.5, radius 4.5) it goes from (18, 20) to (18, 18), over the top to (25, 18), then down
// to (25, 20).
QPainterPath shacklePath(const Shape &s)
{
    const QPointF left = s.points[0], right = s.points[1];
    const double r = (right.x() - left.x()) / 2;
    QPainterPath path;
    path.moveTo(left.x(), left.y() + 1);
    path.lineTo(left.x(), right.y() - s.radius + r);
    path.arcTo(QRectF(left.x(), right.y() - s.radius, 2 * r, 2 * r), 180, -180);
    path.lineTo(right.x(), right.y() + 1);
    return path;
}

void paint(const std::vector<Shape> &shapes, int pixels, const QString &file)
{
    // Filled transparent, so everything outside the shapes stays clear.
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps the grid onto the image: at 24 pixels the factor is 0.75, so the lock body's 13 units
    // become 9.75 pixels.
    painter.scale(pixels / 32.0, pixels / 32.0);
    for (const Shape &s : shapes) {
        // Flat caps and miter joins match SVG's default butt caps and miter joins, so the PNGs and
        // the SVG draw strokes alike.
        painter.setPen(s.stroke.isValid() ? QPen(s.stroke, s.width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin)
                                          : QPen(Qt::NoPen));
        painter.setBrush(s.fill.isValid() ? QBrush(s.fill) : QBrush(Qt::NoBrush));
        switch (s.kind) {
        case Shape::Polygon:
            painter.drawPolygon(QPolygonF(QList<QPointF>(s.points.begin(), s.points.end())));
            break;
        case Shape::RoundedRect:
            // Qt takes the radius in absolute units by default, as SVG does with rx; ry defaults
            // to rx.
            painter.drawRoundedRect(QRectF(s.points[0], QSizeF(s.points[1].x(), s.points[1].y())), s.radius,
                                    s.radius);
            break;
        case Shape::Shackle:
            painter.drawPath(shacklePath(s));
            break;
        case Shape::Line:
            painter.drawLine(s.points[0], s.points[1]);
            break;
        }
    }
    painter.end();
    // A failed write is only reported; main goes on and still returns 0.
    if (!image.save(file))
        std::fprintf(stderr, "makeicons: cannot write %s\n", qPrintable(file));
}

// Fill is always written, since SVG fills black when it is left out; stroke is left out when
// invalid, since SVG's default is none. name() writes #rrggbb without alpha, and every colour here
// is opaque.
QString svgPaint(const Shape &s)
{
    QString out
        = QStringLiteral(" fill=\"%1\"").arg(s.fill.isValid() ? s.fill.name() : QStringLiteral("none"));
    if (s.stroke.isValid())
        out += QStringLiteral(" stroke=\"%1\" stroke-width=\"%2\"").arg(s.stroke.name()).arg(s.width);
    return out;
}

void writeSvg(const std::vector<Shape> &shapes, const QString &file)
{
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "makeicons: cannot write %s\n", qPrintable(file));
        return;
    }
    QTextStream svg(&out);
    // width, height and viewBox of 32 match the grid, so the coordinates are written unscaled.
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" viewBox=\"0 0 32 32\">\n";
    for (const Shape &s : shapes) {
        switch (s.kind) {
        case Shape::Polygon: {
            QStringList corners;
            for (const QPointF &p : s.points)
                corners << QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
            svg << "  <polygon points=\"" << corners.join(QLatin1Char(' ')) << "\"" << svgPaint(s)
                << " stroke-linejoin=\"miter\"/>\n";
            break;
        }
        case Shape::RoundedRect:
            svg << QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\"")
                       .arg(s.points[0].x())
                       .arg(s.points[0].y())
                       .arg(s.points[1].x())
                       .arg(s.points[1].y())
                       .arg(s.radius)
                << svgPaint(s) << "/>\n";
            break;
        case Shape::Shackle: {
            const QPointF left = s.points[0], right = s.points[1];
            const double r = (right.x() - left.x()) / 2;
            // The same half circle as shacklePath: the arc flags 0 0 1 select the small arc in the
            // positive-angle direction, over the top. The closed lock gives "M 18 20 V 18 A 3.5
            // 3.5 0 0 1 25 18 V 20", with every %3 and %4 replaced.
            svg << QStringLiteral("  <path d=\"M %1 %2 V %3 A %4 %4 0 0 1 %5 %3 V %6\"")
                       .arg(left.x())
                       .arg(left.y() + 1)
                       .arg(right.y() - s.radius + r)
                       .arg(r)
                       .arg(right.x())
                       .arg(right.y() + 1)
                << svgPaint(s) << "/>\n";
            break;
        }
        case Shape::Line:
            svg << QStringLiteral("  <line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\"")
                       .arg(s.points[0].x())
                       .arg(s.points[0].y())
                       .arg(s.points[1].x())
                       .arg(s.points[1].y())
                << svgPaint(s) << "/>\n";
            break;
        }
    }
    svg << "</svg>\n";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: makeicons <resources folder>\n");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    // mkpath also creates the resources folder itself when it does not exist.
    root.mkpath(QStringLiteral("images"));
    paint(windowIcon(), 32, root.filePath(QStringLiteral("images/niblock32.png")));
    paint(pageWithLock(false), 24, root.filePath(QStringLiteral("images/fileencrypt.png")));
    paint(pageWithLock(true), 24, root.filePath(QStringLiteral("images/filedecrypt.png")));
    paint(markWithLock(), 24, root.filePath(QStringLiteral("images/formatencrypt.png")));

    root.mkpath(QStringLiteral("icons"));
    writeSvg(windowIcon(), root.filePath(QStringLiteral("icons/velmora.svg")));
    // One PNG per size in the icon theme's <n>x<n> folders, all from the window icon's shapes.
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("icons/hicolor/%1x%1").arg(size);
        root.mkpath(folder);
        paint(windowIcon(), size, root.filePath(folder + QStringLiteral("/velmora.png")));
    }
    return 0;
}
