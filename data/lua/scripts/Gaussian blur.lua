-- Softens the image with a Gaussian blur.

vesk.parameters("Radius = int([1, 50] 5); Sigma = float([0.1, 20.0] 2.0);")

function main(params)
    local target = vesk.target()
    if not target then error("No image to blur.", 0) end
    local radius = params.Radius or 5
    local sigma = params.Sigma or 2.0
    cv.GaussianBlur(target, target, 2 * radius + 1, sigma)
    vesk.message("Blurred with radius " .. radius .. ".")
    return true
end
