#pragma once
// A small XY chart library on Cairo: a chart of a given size with a framed
// background, titles in boxes, a plot area with grid lines, a line layer or
// a stacked bar layer on a category x axis, and an automatic value y axis.
// A chart is built by a sequence of calls and then written once as a PNG
// by MakeChart, which renders it band by band, so its width is limited by
// the PNG format rather than by memory or by Cairo's surface size.
//
// Colours are 0xAARRGGBB where AA is the transparency (0x00 opaque,
// 0xFF fully transparent): 0xFFFFCC is pale yellow, Transparent draws
// nothing, DefaultColor lets the chart choose (the next palette colour for
// data, no line for edges).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace chart {

using Color = uint32_t;
inline constexpr Color Transparent = 0xFF000000u;
inline constexpr Color DefaultColor = 0xFFFFFFFFu;  // -1 in the 32-bit encoding

// How the data sets of a bar layer are combined: Side puts them next to each
// other, Stack on top of each other, Percentage on top of each other scaled
// to 100 % per bar; Overlay and Depth draw them over each other (charts here
// are flat: depths are not drawn).
enum class DataCombine { Overlay = 0, Stack = 1, Depth = 2, Side = 3, Percentage = 4 };

// The default data colours, in the order data sets receive them: 32
// clearly distinct colours, then generated ones.
Color PaletteColor(int index);

// How MakeChart cuts an image into pieces that Cairo can draw: tiles at most
// tileWidth pixels wide, in bands of rows whose RGB(A) buffer takes about
// bandBytes. The defaults suit every chart (bands larger than about 16 MB
// measured slower: the buffer no longer stays warm from band to band);
// tests vary them.
struct RenderLimits {
    int tileWidth = 16384;
    size_t bandBytes = size_t(16) << 20;
};

class TextBox {
public:
    // edgeColor DefaultColor: no edge. raisedEffect: width of a 3D frame.
    void SetBackground(Color color, Color edgeColor = DefaultColor, int raisedEffect = 0);

private:
    friend class BaseChart;
    friend class Renderer;
    std::string text_;
    std::string font_;
    double fontSize_ = 8;
    Color fontColor_ = 0x000000;
    Color background_ = Transparent;
    Color edge_ = Transparent;
    int raised_ = 0;
};

class Axis {
public:
    // Category labels: one per data point, each the value shown through
    // the label format (see label_format.h), e.g. "{value|0}".
    void SetLabels(const std::vector<double> &labels, const std::string &format = "{value}");
    // Shows every majorStep-th label from majorOffset; minor steps put
    // unlabelled ticks between them (0: none).
    void SetLabelStep(int majorStep, int minorStep = 0, int majorOffset = 0, int minorOffset = -0x7fffffff);
    // Format of the automatic tick labels of a value axis.
    void SetLabelFormat(const std::string &format);
    // Preferred distance in pixels between major (and minor, -1: none)
    // ticks of a value axis.
    void SetTickDensity(int majorTickSpacing, int minorTickSpacing = -1);

private:
    friend class Renderer;
    std::vector<double> labels_;
    std::string labelsFormat_ = "{value}";
    bool hasLabels_ = false;
    int majorStep_ = 0;
    int minorStep_ = 0;
    int majorOffset_ = 0;
    int minorOffset_ = 0;
    std::string format_;
    int majorSpacing_ = 0;
    int minorSpacing_ = -1;
};

class Layer {
public:
    virtual ~Layer() = default;
    void AddDataSet(const std::vector<double> &data, Color color = DefaultColor, const std::string &name = "");
    // Edge of bars; Transparent or DefaultColor gives none. raisedEffect:
    // width of a 3D frame inside each bar.
    void SetBorderColor(Color color, int raisedEffect = 0);

protected:
    friend class Renderer;
    friend class XYChart;
    struct DataSet {
        std::vector<double> values;
        Color color;
        std::string name;
    };
    std::vector<DataSet> dataSets_;
    Color border_ = DefaultColor;
    int borderRaised_ = 0;
};

class LineLayer : public Layer {};

class BarLayer : public Layer {
private:
    friend class Renderer;
    friend class XYChart;
    DataCombine combine_ = DataCombine::Side;
};

class BaseChart {
public:
    BaseChart(int width, int height, Color background, Color edge, int raisedEffect);
    virtual ~BaseChart();
    BaseChart(const BaseChart &) = delete;
    BaseChart &operator=(const BaseChart &) = delete;

    // A title across the top of the chart. font: a font file name of the
    // usual kind ("timesbi.ttf": Times bold italic, "arial.ttf") or a
    // fontconfig pattern; size in points (at 96 pixels per inch).
    TextBox &AddTitle(const std::string &text, const std::string &font = "arialbd.ttf", double fontSize = 12,
                      Color fontColor = 0x000000, Color background = Transparent, Color edge = Transparent);

    // Writes the chart to path (".png"); false when the file could not be
    // written completely, in which case no file is left behind.
    bool MakeChart(const std::string &path, const RenderLimits &limits = RenderLimits());

protected:
    friend class Renderer;
    int width_;
    int height_;
    Color background_;
    Color edge_;
    int raised_;
    std::vector<std::unique_ptr<TextBox>> titles_;
};

class XYChart : public BaseChart {
public:
    XYChart(int width, int height, Color background = 0xFFFFFF, Color edge = Transparent, int raisedEffect = 0);
    ~XYChart() override;

    void SetPlotArea(int x, int y, int width, int height, Color background = Transparent,
                     Color altBackground = DefaultColor, Color edge = DefaultColor, Color hGrid = 0xC0C0C0,
                     Color vGrid = Transparent);
    // Layers are clipped to the plot area widened by margin pixels.
    void SetClipping(int margin = 0);
    LineLayer &AddLineLayer(const std::vector<double> &data, Color color = DefaultColor, const std::string &name = "",
                            int depth = 0);
    BarLayer &AddBarLayer(DataCombine combine, int depth = 0);
    Axis &XAxis() { return xAxis_; }
    Axis &YAxis() { return yAxis_; }

private:
    friend class Renderer;
    int plotX_ = 0, plotY_ = 0, plotW_ = 0, plotH_ = 0;
    Color plotBackground_ = Transparent;
    Color plotAltBackground_ = DefaultColor;
    Color plotEdge_ = DefaultColor;
    Color hGrid_ = 0xC0C0C0;
    Color vGrid_ = Transparent;
    bool clipping_ = false;
    int clipMargin_ = 0;
    Axis xAxis_;
    Axis yAxis_;
    std::vector<std::unique_ptr<Layer>> layers_;
};

}  // namespace chart
