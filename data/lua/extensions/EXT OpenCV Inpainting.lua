-- Inpainting: fills the marked region of the target from its surroundings.
--
-- Silent parameters: method, radius (for example "1, 3").
-- Methods: 0 Navier-Stokes, 1 Telea, 2 fuzzy one step, 3 fuzzy multistep,
-- 4 fuzzy iterative, 5 FSR best, 6 FSR fast, 7 shift map.
-- The region to fill is the source mask (the marker), else the target mask;
-- the colours come from the source image (else the target). Only the pixels
-- of the target under the mask change.

function main(params)
    local method = math.tointeger(params[1] or cv.INPAINT_TELEA)
    local radius = math.tointeger(params[2] or 3)
    if not method or method < 0 or method > 7 then
        error("Unknown inpainting method " .. tostring(params[1]) .. " (0 to 7 expected).", 0)
    end
    if not radius or radius < 1 then
        error("The inpainting radius must be a whole number of at least 1.", 0)
    end

    local target = vesk.target()
    if not target then error("No target image.", 0) end
    local source = vesk.source() or target
    local mask = vesk.source_mask() or vesk.target_mask()
    if not mask then error("No marked region to fill.", 0) end
    local w, h = target:size()
    if source:width() ~= w or source:height() ~= h or mask:width() ~= w or mask:height() ~= h then
        error("The image, its source and the mask differ in size.", 0)
    end

    local x, y, bw, bh = cv.boundingRect(mask)
    if not x then return true end -- nothing marked, nothing to fill

    -- The methods look around the hole; a margin keeps them off the whole image.
    local margin = 2 * radius + 16
    local x0, y0 = math.max(0, x - margin), math.max(0, y - margin)
    local x1, y1 = math.min(w, x + bw + margin), math.min(h, y + bh + margin)
    local area = { x0, y0, x1 - x0, y1 - y0 }

    -- The source may differ from the target outside the hole (it is a snapshot
    -- of the layer), so only the filled pixels are written back.
    local hole = mask:roi(table.unpack(area))
    local filled = cv.inpaint(source:roi(table.unpack(area)), hole, nil, radius, method)
    filled:copy_to(target:roi(table.unpack(area)), hole)
    return true
end
