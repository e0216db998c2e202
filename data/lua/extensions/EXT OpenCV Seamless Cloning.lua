-- Seamless cloning of a piece into the target region.
--
-- Silent parameter: 1 normal clone, 2 mixed clone, 3 monochrome transfer.
-- The piece is the custom image (else the source image), taken from its top
-- left corner at the size of the target region; the mask is the custom mask
-- (else the piece's alpha, else the whole piece). Only the pixels of the target
-- inside the target region change.

local MODES = {
    [1] = cv.NORMAL_CLONE,
    [2] = cv.MIXED_CLONE,
    [3] = cv.MONOCHROME_TRANSFER,
}

function main(params)
    local mode = MODES[params[1]]
    if not mode then
        error("Unknown clone mode " .. tostring(params[1]) .. " (1, 2 or 3 expected).", 0)
    end

    local target = vesk.target()
    if not target then error("No target image.", 0) end
    local piece, alpha = vesk.custom(), vesk.custom_alpha()
    if not piece then piece, alpha = vesk.source(), vesk.source_alpha() end
    if not piece then error("No image to clone.", 0) end
    local mask = vesk.custom_mask() or alpha

    local x, y, w, h = vesk.target_roi()
    if not x then x, y, w, h = 0, 0, target:width(), target:height() end
    w = math.min(w, piece:width())
    h = math.min(h, piece:height())
    if mask then
        w = math.min(w, mask:width())
        h = math.min(h, mask:height())
        mask = mask:roi(0, 0, w, h)
    end

    local region = target:roi(x, y, w, h)
    cv.seamlessClone(piece:roi(0, 0, w, h), region, mask, nil, nil, region, mode)
    return true
end
