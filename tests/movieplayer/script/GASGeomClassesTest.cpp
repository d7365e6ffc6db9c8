// The classes of flash.geom: Point, Rectangle, Matrix, ColorTransform and Transform, run
// from compiled scripts on the scripted movie core.
#include "movieplayer/script/GASGeomClasses.h"

#include <gtest/gtest.h>

#include "movieplayer/support/ScriptTestCore.h"

namespace {

using scripttest::InterpreterTest;
using scripttest::TestSprite;

// The classes under short names, as a movie's `import` would give them.
const char* const kGeomImports =
    "var Point = flash.geom.Point; var Rectangle = flash.geom.Rectangle; var Matrix = flash.geom.Matrix;"
    "var ColorTransform = flash.geom.ColorTransform; var Transform = flash.geom.Transform;\n";

// Fixture for the flash.geom tests: Run puts kGeomImports before every script, so each test can
// name the classes without the flash.geom path.
class GeomTest : public InterpreterTest {
protected:
    void Run(const std::string& source) { RunScript(kGeomImports + source); }
};

// As traced: one argument leaves y undefined, assigning length leaves it at 5, add and subtract
// take any object with x and y but give NaN for no argument, normalize(10) scales (3, 4) to (6,
// 8), and equals is true only for a Point.
TEST_F(GeomTest, PointConstructionLengthAndArithmetic) {
    Run(R"(
        var p = new Point();
        trace(p.x + ' ' + p.y + ' ' + typeof p.x);
        var q = new Point(5);
        trace(q.x + ' ' + q.y);
        var r = new Point(3, 4);
        trace(r.length);
        r.length = 9;
        trace(r.length);
        var sum = r.add({x: 1, y: 2});
        trace(sum.x + ' ' + sum.y);
        var none = r.add();
        trace(none.x + ' ' + none.y);
        var diff = r.subtract(new Point(1, 1));
        trace(diff);
        r.normalize(10);
        trace(r);
        var n = new Point(3, 4);
        n.normalize();
        trace(n.x + ' ' + n.y);
        var t = new Point(1 / 3, 2);
        trace(t);
        trace(t.equals(new Point(1 / 3, 2)) + ' ' + t.equals({x: 1 / 3, y: 2}));
        var c = t.clone();
        c.offset(1, -1);
        trace(c.y + ' ' + t.y);
    )");
    EXPECT_EQ(TraceText(), "0 0 number|5 undefined|5|5|4 6|NaN NaN|(x=2, y=3)|(x=6, y=8)|NaN NaN|"
                           "(x=0.333333, y=2)|true false|1 2");
}

// interpolate weights its first point by f, so 0 + 0.25 * (10 - 0) = 2.5 on each axis. distance
// gives undefined when the first argument is not a Point, and NaN when the second is missing.
TEST_F(GeomTest, PointStatics) {
    Run(R"(
        var i = Point.interpolate(new Point(10, 10), new Point(0, 0), 0.25);
        trace(i);
        trace(Point.interpolate(new Point(1, 1), new Point(0, 0)).x);
        trace(Point.distance(new Point(0, 0), {x: 3, y: 4}));
        trace(Point.distance({x: 0, y: 0}, {x: 3, y: 4}));
        trace(Point.distance(new Point(0, 0)));
        var p = Point.polar(2, 0);
        trace(p);
        trace(Point.polar(2).x);
    )");
    EXPECT_EQ(TraceText(), "(x=2.5, y=2.5)|NaN|5|undefined|NaN|(x=2, y=0)|NaN");
}

// A Point method copied onto a plain object finds no Point as this, so it returns undefined and
// logs under code 32 instead of reading the object's x and y.
TEST_F(GeomTest, PointMethodsCheckTheirThis) {
    Run("var o = {x: 1, y: 2, f: Point.prototype.clone}; trace(o.f());");
    EXPECT_EQ(TraceText(), "undefined");
    EXPECT_TRUE(Logged(32, "Null or invalid 'this' is used for a method of Point class."));
}

// contains counts the left and top edges but not the right and bottom ones, so 10 on a width of 10
// is false. Setting left keeps the right edge, so left = 5 on (0, 0, 10, 10) gives width 5.
// topLeft = (0, 0) on (1, 2, 10, 20) keeps the far corner at (11, 22), so the width and height
// become 11 and 22.
TEST_F(GeomTest, RectangleEdgesAndContains) {
    Run(R"(
        var r = new Rectangle(0, 0, 10, 10);
        trace(r.contains(10, 5) + ' ' + r.contains(0, 0) + ' ' + r.contains(9.99, 9.99) + ' ' + r.contains(5));
        trace(r.containsPoint({x: 5, y: 10}) + ' ' + r.containsPoint({x: 5}) + ' ' + r.containsPoint(new Point(1, 1)));
        trace(r.containsRectangle(new Rectangle(1, 1, 9, 9)) + ' ' + r.containsRectangle(new Rectangle(1, 1, 10, 1)));
        trace(r.left + ' ' + r.top + ' ' + r.right + ' ' + r.bottom);
        trace(r.topLeft + ' ' + r.bottomRight + ' ' + r.size);
        r.right = 5;
        trace(r);
        var l = new Rectangle(0, 0, 10, 10);
        l.left = 5;
        trace(l);
        var s = new Rectangle(1, 2, 3, 4);
        trace(s.size);
        s.x = '1';
        s.size = 7;
        trace(s + ' ' + typeof s.x);
        s.size = new Point(10, 20);
        trace(s);
        s.topLeft = {x: 0, y: 0};
        trace(s);
        s.bottomRight = {x: 5, y: 5};
        trace(s);
    )");
    EXPECT_EQ(TraceText(), "false true true false|false undefined true|true false|0 0 10 10|"
                           "(x=0, y=0) (x=10, y=10) (x=10, y=10)|(x=0, y=0, width=5, height=10)|"
                           "(x=5, y=0, width=5, height=10)|(x=3, y=4)|(x=1, y=2, width=3, height=4) number|"
                           "(x=1, y=2, width=10, height=20)|(x=0, y=0, width=11, height=22)|"
                           "(x=0, y=0, width=5, height=5)");
}

// union takes the outer edges. With (-5, 2, 1, 20) the right is max(10, -4) = 10 and the bottom is
// max(10, 22) = 22, so from x -5 and y 0 the width is 15 and the height 22. A missing, non-object
// or NaN argument spreads NaN.
TEST_F(GeomTest, RectangleOverlapsUnionAndEmptiness) {
    Run(R"(
        var r = new Rectangle(0, 0, 10, 10);
        var touching = new Rectangle(10, 0, 5, 5);
        trace(r.intersects(touching) + ' ' + r.intersection(touching));
        trace(r.intersects(new Rectangle(5, 5, 10, 10)) + ' ' + r.intersection(new Rectangle(5, 5, 10, 10)));
        trace(r.intersects() + ' ' + r.intersection());
        trace(r.union());
        trace(r.union(new Rectangle(-5, 2, 1, 20)));
        trace(r.union({x: NaN, y: 1, width: 1, height: 1}).x);
        trace(r.union(5).width);
        var e = new Rectangle(1);
        trace(e.x + ' ' + e.y + ' ' + e.isEmpty());
        var z = new Rectangle();
        trace(z.x + ' ' + typeof z.width + ' ' + z.isEmpty());
        trace(r.equals(new Rectangle(0, 0, 10, 10)) + ' ' + r.equals({x: 0, y: 0, width: 10, height: 10}));
        var c = r.clone();
        c.inflate(1, 2);
        trace(c + ' ' + r);
        c.inflatePoint(5);
        trace(c);
        c.setEmpty();
        c.offset(3, 4);
        trace(c);
        c.offsetPoint({x: 1, y: 1});
        trace(c);
        c.offsetPoint({x: 1});
        trace(c);
    )");
    // inflate(1, 2) widens each side, so (0, 0, 10, 10) becomes (-1, -2, 12, 14). offsetPoint with
    // a missing y makes both x and y NaN.
    EXPECT_EQ(TraceText(), "false (x=0, y=0, width=0, height=0)|true (x=5, y=5, width=5, height=5)|"
                           "false (x=0, y=0, width=0, height=0)|(x=NaN, y=NaN, width=NaN, height=NaN)|"
                           "(x=-5, y=0, width=15, height=22)|NaN|NaN|1 undefined true|0 number true|true false|"
                           "(x=-1, y=-2, width=12, height=14) (x=0, y=0, width=10, height=10)|"
                           "(x=NaN, y=NaN, width=NaN, height=NaN)|(x=3, y=4, width=0, height=0)|"
                           "(x=4, y=5, width=0, height=0)|(x=NaN, y=NaN, width=0, height=0)");
}

// Members are kept in single precision. a = 0.1 reads back as 0.1 until translate rebuilds the
// members from the stored matrix, and then it reads 0.10000000149012. createGradientBox(100, 50)
// centres the box, so tx = 100 / 2 = 50 and ty = 25, and a fourth argument of 10 gives tx 60.
TEST_F(GeomTest, MatrixValuesPassThroughSinglePrecision) {
    Run(R"(
        var m = new Matrix();
        trace(m);
        m.a = 0.1;
        trace(m.a);
        m.translate(0, 0);
        trace(m.a);
        m.createBox(2, 3);
        trace(m);
        m.createGradientBox(100, 50);
        trace(m.a == 100 / 1638.4);
        trace(m.d == 50 / 1638.4);
        trace(m.tx + ' ' + m.ty);
        m.createGradientBox(100, 50, 0, 10);
        trace(m.tx + ' ' + m.ty);
        m.scale(2);
        trace(m.tx);
        var two = new Matrix(1, 2);
        trace(two);
        var box = new Matrix();
        box.createBox(2, 3, 0, 5, 6);
        trace(box.transformPoint(new Point(1, 2)));
        trace(box.deltaTransformPoint(new Point(1, 2)));
        trace(box.transformPoint({x: 1, y: 2}));
        var inv = new Matrix(2, 0, 0, 4, 10, 20);
        inv.invert();
        trace(inv);
        var cat = new Matrix(2, 0, 0, 2, 0, 0);
        cat.concat(new Matrix(1, 0, 0, 1, 5, 0));
        trace(cat);
        var copy = cat.clone();
        copy.identity();
        trace(copy + ' ' + cat.tx);
    )");
    // createBox(2, 3, 0, 5, 6) maps (1, 2) to (2 + 5, 6 + 6) = (7, 12). Inverting (2, 0, 0, 4, 10,
    // 20) gives tx = -10 * 0.5 = -5 and ty = -20 * 0.25 = -5. concat applies the scale first and
    // then adds the tx of 5, and transformPoint of a plain object is undefined.
    EXPECT_EQ(TraceText(), "(a=1, b=0, c=0, d=1, tx=0, ty=0)|0.1|0.10000000149012|(a=2, b=0, c=0, d=3, tx=0, ty=0)|"
                           "true|true|50 25|60 25|60|(a=1, b=2, c=0, d=1, tx=0, ty=0)|(x=7, y=12)|(x=2, y=6)|"
                           "undefined|"
                           "(a=0.5, b=0, c=0, d=0.25, tx=-5, ty=-5)|(a=2, b=0, c=0, d=2, tx=5, ty=0)|"
                           "(a=1, b=0, c=0, d=1, tx=0, ty=0) 5");
}

// GetMatrix reads a plain object member by member. The absent a and b take the identity's 1 and 0,
// while the given d and tx land in M[1][1] and M[0][2].
TEST_F(GeomTest, AMissingMatrixMemberTakesTheIdentitysValue) {
    GASScriptObject* plain = new GASScriptObject(Context(), nullptr);
    plain->SetMemberCStr(Context(), "tx", GASScriptValue(5.0));
    plain->SetMemberCStr(Context(), "d", GASScriptValue(3.0));
    const GMatrix2D m = GASMatrixObject::GetMatrix(Env(), plain);
    EXPECT_EQ(m.M[0][0], 1);
    EXPECT_EQ(m.M[1][0], 0);
    EXPECT_EQ(m.M[1][1], 3);
    EXPECT_EQ(m.M[0][2], 5);
    // The object was made here with new and no script refers to it, so the test drops its
    // reference itself.
    plain->Release();
}

// 16744448 = 255 * 65536 + 128 * 256, so setting rgb makes the offsets 255, 128 and 0. Reading rgb
// rebuilds it from the offsets' low eight bits: red -1 gives 255 and green gives 0, so the result
// is 255 * 65536 = 16711680. rgb = NaN zeroes everything except alphaMultiplier.
TEST_F(GeomTest, ColorTransformComputedMembers) {
    Run(R"(
        var ct = new ColorTransform();
        trace(ct);
        ct.rgb = 16744448;
        trace(ct.redOffset + ' ' + ct.greenOffset + ' ' + ct.blueOffset + ' ' + ct.redMultiplier + ' ' + ct.rgb);
        ct.redOffset = -1;
        ct.greenOffset = 0;
        trace(ct.rgb);
        ct.rgb = NaN;
        trace(ct.redOffset + ' ' + ct.greenMultiplier + ' ' + ct.alphaMultiplier);
        ct.blueMultiplier = 0.1;
        trace(ct.blueMultiplier);
        var seven = new ColorTransform(2, 2, 2, 2, 5, 5, 5);
        trace(seven.redMultiplier + ' ' + seven.redOffset);
        var eight = new ColorTransform(2, 3, 4, 5, 6, 7, 8, 9);
        trace(eight);
        var a = new ColorTransform(2, 1, 1, 1, 10, 0, 0, 0);
        a.concat(new ColorTransform(1, 1, 1, 1, 5, 0, 0, 0));
        trace(a.redMultiplier + ' ' + a.redOffset);
        a.concat({redMultiplier: 2});
        trace(a.redMultiplier + ' ' + a.greenMultiplier + ' ' + a.redOffset);
        trace(ColorTransform.prototype.redOffset + ' ' + ColorTransform(1, 2));
    )");
    // concat of (1, 5) onto (2, 10) gives 2 * 1 = 2 and 10 + 2 * 5 = 20. A plain object's missing
    // members make the results NaN, and calling ColorTransform without new returns undefined.
    EXPECT_EQ(TraceText(), "(redMultiplier=1, greenMultiplier=1, blueMultiplier=1, alphaMultiplier=1, redOffset=0, "
                           "greenOffset=0, blueOffset=0, alphaOffset=0)|255 128 0 0 16744448|16711680|0 0 1|"
                           "0.10000000149012|1 0|(redMultiplier=2, greenMultiplier=3, blueMultiplier=4, "
                           "alphaMultiplier=5, redOffset=6, greenOffset=7, blueOffset=8, alphaOffset=9)|2 20|"
                           "4 NaN NaN|0 undefined");
}

TEST_F(GeomTest, PixelBoundsRoundHalfUpThenTruncate) {
    TestSprite* shape = movie->Root()->AddChild("shape");
    shape->localBounds = GRect<float>{0, 0, 208, 212};  // 10.4 by 10.6 pixels
    TestSprite* left = movie->Root()->AddChild("left");
    left->localBounds = GRect<float>{-74, 0, 0, 20};  // from -3.7 pixels
    Run("var a = new Transform(shape).pixelBounds; trace(a.x + ' ' + a.y + ' ' + a.width + ' ' + a.height);"
        "var b = new Transform(left).pixelBounds; trace(b.x + ' ' + b.width);");
    EXPECT_EQ(TraceText(), "0 0 10 11|-3 4");
}

// The script reaches b as a.b and keeps its Transform in _global for the run after b is removed.
TEST_F(GeomTest, TransformIsALiveViewOfItsCharacter) {
    TestSprite* a = movie->Root()->AddChild("a");
    TestSprite* b = a->AddChild("b");
    a->SetLocalMatrix(GMatrix2D(2, 0, 200, 0, 2, 0));
    b->SetLocalMatrix(GMatrix2D(1, 0, 20, 0, 1, 0));
    GmvColorTransform red;
    red.M[0][0] = 0.5f;
    a->SetColorTransform(red);
    Run(R"(
        var t = new Transform(a.b);
        _global.kept = t;
        trace(t.matrix);
        trace(t.matrix == t.matrix);
        trace(t.concatenatedMatrix);
        trace(t.concatenatedMatrix == t.concatenatedMatrix);
        trace(new Transform('a').colorTransform.redMultiplier + ' ' + t.concatenatedColorTransform.redMultiplier);
        var m = t.matrix;
        m.tx = 2.5;
        trace(t.matrix.tx);
        m.tx = 2.5;
        t.matrix = m;
        t.matrix = {a: 1, b: 0, c: 0, d: 1, tx: 7, ty: 7};
        var ct = new ColorTransform();
        ct.alphaOffset = 10;
        t.colorTransform = ct;
        t.pixelBounds = 5;
        t.concatenatedMatrix = 5;
        trace(t.concatenatedMatrix.a);
        trace(t.pixelBounds + ' ' + (t.pixelBounds == t.pixelBounds));
        trace(typeof Transform() + ' ' + typeof Transform(5));
    )");
    // Two reads of matrix compare equal, while concatenatedMatrix makes a new object on each read.
    // After m.tx = 2.5 a fresh read still shows 1, so tx is set again before assigning m. Only
    // matrix = m (2.5 pixels, 50 below) and colorTransform change b; the plain object and the
    // numbers are ignored.
    EXPECT_EQ(TraceText(), "(a=1, b=0, c=0, d=1, tx=1, ty=0)|true|(a=2, b=0, c=0, d=2, tx=11, ty=0)|false|0.5 0.5|"
                           "1|2|(x=3, y=0, width=0, height=0) true|undefined undefined");
    EXPECT_FLOAT_EQ(b->GetMatrix().M[0][2], 50);
    EXPECT_FLOAT_EQ(b->GetColorTransform().M[3][1], 10);
    // The trace log is emptied so that the next TraceText holds only the second run's output.
    ClearLog();
    // Once b is off the display list, the kept Transform gives undefined for matrix and
    // colorTransform and the identity for concatenatedMatrix. Assigning a matrix then traces
    // nothing.
    a->RemoveChild(b);
    Run("trace(kept.matrix); trace(kept.concatenatedMatrix); trace(kept.colorTransform); kept.matrix = new Matrix();");
    EXPECT_EQ(TraceText(), "undefined|(a=1, b=0, c=0, d=1, tx=0, ty=0)|undefined");
}

}  // namespace
