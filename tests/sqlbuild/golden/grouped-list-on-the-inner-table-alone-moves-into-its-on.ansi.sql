SELECT 
  a.x
FROM 
  t1 a
  LEFT OUTER JOIN t2 b ON a.k = b.k AND  (  ( b.v = 1 AND 
  b.w = 2 ) OR 
 b.u = 3 ) , 
  t3 c, 
  t4 d