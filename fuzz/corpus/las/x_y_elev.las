~V
VERS. 2.0 :
~W
X.M 10 : x
Y.M 20 : y
ELEV.M 5 : e
~C
DEPTH.M :
GR. :
~A
2 7
