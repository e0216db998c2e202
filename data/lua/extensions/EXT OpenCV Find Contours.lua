-- Finds contours and hands each to the host as a point list.
--
-- Silent parameters: minimum points, retrieval mode, approximation method
-- (retrieval 0 external, 1 list, 2 connected components, 3 tree;
-- approximation 1 none, 2 simple, 3 TC89 L1, 4 TC89 KCOS).
-- The contours are traced on the source mask, or, without one, on the source
-- image, either split into dark and light by Otsu's threshold; the side that
-- holds most of the picture's border is the ground, so its frame is no
-- contour. The host first gets the command "numcontours" with the number of
-- contours, then every contour of at least the minimum number of points
-- through the raw-data callback, in picture coordinates. No image changes.

function main(params)
    local minPoints = math.tointeger(params[1] or 0)
    local mode = math.tointeger(params[2] or cv.RETR_EXTERNAL)
    local method = math.tointeger(params[3] or cv.CHAIN_APPROX_SIMPLE)
    if not minPoints then error("The minimum number of points must be a whole number.", 0) end
    if not mode or mode < 0 or mode > 3 then
        error("Unknown retrieval mode " .. tostring(params[2]) .. " (0 to 3 expected).", 0)
    end
    if not method or method < 1 or method > 4 then
        error("Unknown approximation method " .. tostring(params[3]) .. " (1 to 4 expected).", 0)
    end

    -- A grey map is split like an image: a mask of many levels would otherwise give
    -- one contour round the whole picture.
    local grey = vesk.source_mask()
    if not grey then
        local image = vesk.source() or vesk.target()
        if not image then error("No image to trace.", 0) end
        grey = cv.cvtColor(image, nil, cv.COLOR_BGR2GRAY)
    end
    local map = cv.threshold(grey, nil, 0, 255, cv.THRESH_BINARY + cv.THRESH_OTSU)
    -- The shapes lie on the ground, and the ground is the side of the split that holds
    -- most of the picture's border: traced as the figure it would give one contour
    -- round the whole picture.
    local w, h = map:width(), map:height()
    local border = w * h
    local lit = cv.countNonZero(map)
    if w > 2 and h > 2 then
        border = 2 * (w + h) - 4
        lit = lit - cv.countNonZero(map:roi(1, 1, w - 2, h - 2))
    end
    if 2 * lit > border then
        map = cv.threshold(grey, nil, 0, 255, cv.THRESH_BINARY_INV + cv.THRESH_OTSU)
    end

    local kept = {}
    for _, contour in ipairs(cv.findContours(map, mode, method)) do
        if #contour >= minPoints then kept[#kept + 1] = contour end
    end

    vesk.command("numcontours", tostring(#kept))
    for i, contour in ipairs(kept) do
        -- The host drops its raw-data callback when it is told to stop.
        if not vesk.export_points(contour) then break end
        vesk.progress(i, #kept)
    end
    return true
end
