#pragma once
// The abstract base of the water-tile effects: one value (0 after construction) and six
// operations in a fixed slot order, of which the third and the sixth each effect must give;
// the others do nothing unless an effect gives them. The environment's water-tile effects
// derive from it and say what each slot does for them.
#include <cstdint>

class QelWaterTileEffect {
public:
    QelWaterTileEffect() = default;
    virtual ~QelWaterTileEffect() = default;
    QelWaterTileEffect(const QelWaterTileEffect&) = delete;
    QelWaterTileEffect& operator=(const QelWaterTileEffect&) = delete;

    virtual void Hook0() {}
    virtual void Hook1() {}
    virtual void Hook2() = 0;
    virtual void Hook3() {}
    virtual void Hook4() {}
    virtual void Hook5() = 0;

    int32_t GetValue() const { return m_nValue; }

protected:
    int32_t m_nValue = 0;
};
