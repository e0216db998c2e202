-- Draws the edges of the image (Canny), white on black or black on white.

vesk.parameters("Low threshold = int([0, 255] 50); High threshold = int([0, 255] 150); Invert = bool(false);")

function main(params)
    local target = vesk.target()
    if not target then error("No image to work on.", 0) end
    local grey = cv.cvtColor(target, nil, cv.COLOR_BGR2GRAY)
    local edges = cv.Canny(grey, nil, params["Low threshold"] or 50, params["High threshold"] or 150)
    if params.Invert then
        edges = cv.threshold(edges, nil, 127, 255, cv.THRESH_BINARY_INV)
    end
    cv.cvtColor(edges, target, cv.COLOR_GRAY2BGR)
    vesk.progress(1, 1)
    return true
end
