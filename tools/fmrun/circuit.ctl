# A circuit for fmrun: take-off and climb at 70 knots, a level run at full
# throttle, a cruise, a 30-degree turn each way, an approach with flaps at
# 60 knots, a flare and a landing with the brakes.
0 throttle=1 elevator=kt:70 rotate=55
120 elevator=vs:0
200 throttle=0.75
240 aileron=bank:30
280 aileron=bank:0
300 aileron=bank:-30
340 aileron=bank:0
360 throttle=0.3 elevator=kt:70
370 flaps=10
380 flaps=20 elevator=kt:60
h<12 throttle=0.1 elevator=vs:-0.4
h<0.1 elevator=0 brakes=0.6
