#pragma once
// A small XY chart library on Cairo: a chart of a given size with a framed
// background, titles in boxes, a plot area with grid lines, a line layer or
// a stacked bar layer on a category x axis, and an automatic value y axis.
// A chart is built by a sequence of calls and then written once as a PNG
// by MakeChart, which renders it band by band, so its width is limited by
// the PNG format rather than by memory or by Cairo's surface size.
//
// Colours are 0xRRGGBB; Transparent (0xFF000000, as the charting libraries
// encode it) draws nothing.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class PngRowWriter;

namespace chart {

using Color = uint32_t;
inline constexpr Color Transparent = 0xFF000000u;

// The data colours, in the order data sets receive them: the clusters'
// colours (ClusterColor), so that a run's charts and the bar plots agree.
Color PaletteColor(int index);

// How MakeChart cuts an image into pieces that Cairo can draw: tiles at most
// tileWidth pixels wide, in bands of rows whose RGB buffer takes about
// bandBytes, but at least minBandRows rows. Small bands keep the memory a
// chart touches small (fresh pages cost more than drawing on some machines),
// and the row minimum keeps very wide charts from being drawn in so many
// bands that the drawing itself dominates; tests vary them.
struct RenderLimits {
    int tileWidth = 16384;
    size_t bandBytes = size_t(1) << 20;
    long minBandRows = 8;
};

class TextBox {
public:
    // The bar behind the text, across the chart.
    void SetBackground(Color color);

private:
    friend class BaseChart;
    friend class Renderer;
    std::string text_;
    std::string font_;
    double fontSize_ = 8;
    Color fontColor_ = 0x000000;
    Color background_ = Transparent;
};

class Axis {
public:
    // Category labels, one per data point, shown as whole numbers.
    void SetLabels(const std::vector<double> &labels);
    // Shows every majorStep-th category label, from the first.
    void SetLabelStep(int majorStep);
    // The automatic tick labels of a value axis show the tick value times
    // scale, in its shortest form (0.01 shows a percentage scale as 0..1).
    void SetLabelScale(double scale);
    // Preferred distance in pixels between the ticks of a value axis.
    void SetTickDensity(int majorTickSpacing);

private:
    friend class Renderer;
    std::vector<double> labels_;
    bool hasLabels_ = false;
    int majorStep_ = 0;
    double labelScale_ = 0;  // 0: tick values as they are
    int majorSpacing_ = 0;
};

// Data sets take the palette colours in the order they are added, counted
// over all layers of a chart.
class Layer {
public:
    virtual ~Layer() = default;
    void AddDataSet(const std::vector<double> &data);

protected:
    friend class Renderer;
    friend class XYChart;
    std::vector<std::vector<double>> dataSets_;
};

class LineLayer : public Layer {};

// Bars whose data sets are stacked and scaled to 100 % per bar (what the
// charting libraries call Percentage data combining), without borders.
class BarLayer : public Layer {};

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
                      Color fontColor = 0x000000);

    // Writes the chart to path (".png"); false when the file could not be
    // written completely, in which case no file is left behind.
    bool MakeChart(const std::string &path, const RenderLimits &limits = RenderLimits());
    // Writes the chart as a PNG into the open descriptor fd, which it takes
    // over and closes (fd -1: false at once); with sync the image has reached
    // the disk when it returns true. A partial image stays for the owner of
    // the file to remove.
    bool MakeChart(int fd, bool sync, const RenderLimits &limits = RenderLimits());

protected:
    friend class Renderer;
    // Lays the chart out, opens the file through open, and writes it.
    bool Write(const std::function<bool(PngRowWriter &)> &open, const RenderLimits &limits);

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

    // The plot area with horizontal grid lines at the value ticks.
    void SetPlotArea(int x, int y, int width, int height, Color background = Transparent, Color hGrid = 0xC0C0C0);
    // Layers are clipped to the plot area.
    void SetClipping();
    LineLayer &AddLineLayer(const std::vector<double> &data);
    BarLayer &AddBarLayer();
    Axis &XAxis() { return xAxis_; }
    Axis &YAxis() { return yAxis_; }

private:
    friend class Renderer;
    int plotX_ = 0, plotY_ = 0, plotW_ = 0, plotH_ = 0;
    Color plotBackground_ = Transparent;
    Color hGrid_ = 0xC0C0C0;
    bool clipping_ = false;
    Axis xAxis_;
    Axis yAxis_;
    std::vector<std::unique_ptr<Layer>> layers_;
};

}  // namespace chart
