#include "charts/label_format.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

std::string Printf(const char *fmt, int digits, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, digits, v);
    std::string s = buf;
    // "-0" and "-0.00" are rounding artefacts, not information.
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos)
        s.erase(0, 1);
    return s;
}

std::string Natural(double v)
{
    if (!std::isfinite(v))
        return std::isnan(v) ? "NaN" : (v > 0 ? "Inf" : "-Inf");
    const double a = std::fabs(v);
    if (a >= 1e10 && a < 1e15)
        return Printf("%.*f", 0, v);
    return Printf("%.*g", 10, v);
}

std::string Fixed(double v, int digits, char thousands, char point)
{
    if (!std::isfinite(v))
        return Natural(v);
    std::string s = Printf("%.*f", digits, v);
    if (point != '.' || thousands) {
        const size_t dot = s.find('.');
        if (dot != std::string::npos)
            s[dot] = point;
        if (thousands) {
            const size_t intStart = (s[0] == '-') ? 1 : 0;
            size_t intEnd = (dot == std::string::npos) ? s.size() : dot;
            for (size_t pos = intEnd; pos > intStart + 3; pos -= 3)
                s.insert(pos - 3, 1, thousands);
        }
    }
    return s;
}

// Recursive descent over one expression; value stands for {value}.
class Expression {
public:
    Expression(std::string_view text, double value) : t_(text), v_(value) {}

    std::optional<double> Evaluate()
    {
        auto r = Operation(0);
        Skip();
        if (!r || p_ != t_.size())
            return std::nullopt;
        return r;
    }

private:
    void Skip()
    {
        while (p_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[p_])))
            ++p_;
    }
    bool Take(char c)
    {
        Skip();
        if (p_ < t_.size() && t_[p_] == c) {
            ++p_;
            return true;
        }
        return false;
    }
    // Level 0 joins terms by + and -, level 1 factors by * and /.
    std::optional<double> Operation(int level)
    {
        if (level == 2)
            return Factor();
        auto a = Operation(level + 1);
        while (a) {
            const bool additive = level == 0;
            const bool first = Take(additive ? '+' : '*');
            if (!first && !Take(additive ? '-' : '/'))
                break;
            const auto b = Operation(level + 1);
            if (!b)
                return std::nullopt;
            *a = additive ? (first ? *a + *b : *a - *b) : (first ? *a * *b : *a / *b);
        }
        return a;
    }
    std::optional<double> Factor()
    {
        if (Take('-')) {
            auto a = Factor();
            return a ? std::optional<double>(-*a) : std::nullopt;
        }
        if (Take('(')) {
            auto a = Operation(0);
            return (a && Take(')')) ? a : std::nullopt;
        }
        Skip();
        if (t_.substr(p_, 7) == "{value}") {
            p_ += 7;
            return v_;
        }
        const std::string rest(t_.substr(p_));
        char *end = nullptr;
        const double d = std::strtod(rest.c_str(), &end);
        if (end == rest.c_str())
            return std::nullopt;
        p_ += static_cast<size_t>(end - rest.c_str());
        return d;
    }

    std::string_view t_;
    double v_;
    size_t p_ = 0;
};

// One field's inside, without its braces: "value|0" or "={value}*0.01".
std::optional<std::string> Field(std::string_view field, double value)
{
    std::string_view body = field, spec;
    const size_t bar = field.rfind('|');
    if (bar != std::string_view::npos) {
        body = field.substr(0, bar);
        spec = field.substr(bar + 1);
    }
    double v;
    if (body == "value") {
        v = value;
    } else if (!body.empty() && body[0] == '=') {
        auto r = Expression(body.substr(1), value).Evaluate();
        if (!r)
            return std::nullopt;
        v = *r;
    } else {
        return std::nullopt;
    }
    if (bar == std::string_view::npos)
        return Natural(v);
    size_t i = 0;
    int digits = 0;
    while (i < spec.size() && std::isdigit(static_cast<unsigned char>(spec[i])))
        digits = digits * 10 + (spec[i++] - '0');
    if (i == 0 || digits > 30)
        return std::nullopt;
    const char thousands = i < spec.size() ? spec[i++] : '\0';
    const char point = i < spec.size() ? spec[i++] : '.';
    if (i != spec.size())
        return std::nullopt;
    return Fixed(v, digits, thousands, point);
}

}  // namespace

std::string FormatLabel(const std::string &format, double value)
{
    std::string out;
    size_t i = 0;
    while (i < format.size()) {
        if (format[i] != '{') {
            out += format[i++];
            continue;
        }
        // A field ends at the brace that balances its opening one, so that
        // "{={value}*0.01}" is one field.
        size_t depth = 0, j = i;
        for (; j < format.size(); ++j) {
            if (format[j] == '{')
                ++depth;
            else if (format[j] == '}' && --depth == 0)
                break;
        }
        if (j == format.size()) {
            out += format.substr(i);
            break;
        }
        const std::string_view field(format.data() + i + 1, j - i - 1);
        if (auto text = Field(field, value))
            out += *text;
        else
            out.append(format, i, j - i + 1);
        i = j + 1;
    }
    return out;
}

std::string FormatTickValue(double value, double step)
{
    if (!std::isfinite(value) || !(step > 0) || !std::isfinite(step))
        return Natural(value);
    if (std::fabs(value) >= 1e15 || step < 1e-12)
        return Natural(value);
    // As many decimals as the step has, so neighbouring ticks differ; the
    // tolerance absorbs the representation error of steps such as 0.1.
    int digits = 0;
    for (double scaled = step; digits < 12; scaled *= 10, ++digits) {
        if (std::fabs(scaled - std::round(scaled)) <= 1e-6 * scaled)
            break;
    }
    return Printf("%.*f", digits, value);
}
